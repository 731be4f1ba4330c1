// The obligations ledger: the inventory of what the original application offers to the
// outside, grouped into six families, with how far each family's list can be trusted and the
// places that could not be enumerated; its JSON and text forms and the writer of
// rust/OBLIGATIONS.json.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.h"
#include "model/language.h"

namespace zelvane::obligations {

/// The families of obligations, in this order everywhere.
enum class Family : std::uint8_t {
  Export = 0,
  Command = 1,
  Flag = 2,
  Route = 3,
  Env = 4,
  ErrorPath = 5,
};

/// Every family, in declaration order.
inline constexpr std::array<Family, 6> kFamilies = {
    Family::Export, Family::Command, Family::Flag, Family::Route, Family::Env, Family::ErrorPath,
};

/// How far a family's list can be trusted, in this order.
enum class Completeness : std::uint8_t {
  Complete = 0,    // listed in full (only ever given to exports)
  Enumerated = 1,  // what the detectors recognise is listed
  Partial = 2,     // some found, some places not read or enumerated
  Unknown = 3,     // nothing can be said
  NoneFound = 4,   // the detectors ran and found none
};

/// The spelling of a family in JSON, text and the decisions file ("export" ... "error-path").
std::string_view family_spelling(Family family);
/// The prefix of a family's obligation ids ("export:" ... "error:").
std::string_view family_id_prefix(Family family);
/// The spelling of a completeness ("complete" ... "none-found").
std::string_view completeness_spelling(Completeness completeness);

/// The family spelled exactly `text`, or the message "unknown family `{}` (one of ...)".
std::variant<Family, std::string> parse_family(std::string_view text);
/// The completeness spelled exactly `text`, or the message "unknown state `{}` (one of ...)".
std::variant<Completeness, std::string> parse_completeness(std::string_view text);

/// A family that is `partial` or `unknown`.
bool not_fully_enumerated(Completeness completeness);
/// A family that is `enumerated` or `none-found`: its list is what the detectors recognise.
bool rests_on_detectors(Completeness completeness);

/// One thing the original offers.
struct Obligation {
  std::string id;  // family id prefix and the rest, unique in the ledger
  Family family = Family::Export;
  std::string name;                   // the name the original offers
  std::string site;                   // "path:line", path relative to the root
  std::optional<std::string> unit;    // the analysis unit whose files hold the site
  std::optional<std::string> detail;  // extra text from the reader that found it
};

/// One family's statement of how far its list can be trusted.
struct FamilyReport {
  Family family = Family::Export;
  Completeness completeness = Completeness::Unknown;
  std::uint64_t count = 0;             // obligations of this family in the ledger
  std::optional<std::string> reason;   // why; absent for a complete family
  std::vector<std::string> detectors;  // the detectors that produced this family
};

/// One place that could not be enumerated, for one family.
struct Unresolved {
  Family family = Family::Export;
  std::string site;  // "path:line"
  std::string reason;
};

inline constexpr std::string_view kLedgerSchema = "zelvane/obligations@1";

/// The inventory of one scan; built once, never changed afterwards.
struct Ledger {
  std::string schema{kLedgerSchema};
  Language language = Language::Ts;
  std::string shape;                    // the whole-app shape
  std::vector<FamilyReport> families;   // six, in family order
  std::vector<Obligation> obligations;  // sorted by family, then id
  std::vector<Unresolved> unresolved;   // in the order the scan gives
};

/// The ledger as a JSON tree, keys in the order of the records above, absent texts as null.
json::Value ledger_to_json(const Ledger& ledger);
/// The pretty JSON text of the ledger (two-space indent), without a trailing newline.
std::string ledger_json_text(const Ledger& ledger);
/// `ledger_json_text` in pieces, in order, for a caller that writes them out one after the other
/// rather than join them.
std::vector<std::string> ledger_json_pieces(const Ledger& ledger);

/// The human text form that `zelvane obligations` prints; ends with a newline.
std::string render_ledger_text(const Ledger& ledger);

/// Writes rust/OBLIGATIONS.json under the canonical form of `root` through a temporary file and
/// returns the path written. Throws when the root cannot be resolved ("finding {}") or the
/// write is refused or fails; the previous file then stays as it was.
std::filesystem::path write_obligations_json(const std::filesystem::path& root,
                                             const Ledger& ledger);

}  // namespace zelvane::obligations
