// The decisions people took about obligations that recorded cases cannot prove:
// rust/obligations-decisions.toml, its waivers and attestations, each held by its ADR record
// in rust/DECISIONS.md.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "obligations/ledger.h"

namespace zelvane::obligations::standing {

inline constexpr std::string_view kDecisionsFile = "rust/obligations-decisions.toml";

/// One `[[waive]]` table: these obligation ids need no recorded case.
struct Waiver {
  std::string adr;   // as written, e.g. "ADR-004"
  std::string date;  // YYYY-MM-DD
  std::string reason;
  std::vector<std::string> items;      // at least one, no id twice, in file order
  std::optional<std::string> pattern;  // the `*` patterns that produced the items
};

/// One `[[attest]]` table: a person vouches the family is listed in full as the ledger lists it
/// while its fingerprint stays the same.
struct Attestation {
  std::string adr;
  std::string date;
  std::string reason;
  Family family = Family::Export;
  Completeness state = Completeness::Unknown;  // never complete
  std::uint64_t obligations = 0;
  std::uint64_t unlisted = 0;
  std::string fingerprint;  // 16 lowercase hexadecimal digits
};

/// Every decision of the file, in file order; a missing file gives none.
struct ObligationDecisions {
  std::vector<Waiver> waivers;
  std::vector<Attestation> attestations;
};

/// Reads and checks rust/obligations-decisions.toml with the ADR records of rust/DECISIONS.md.
/// A missing file gives no decisions (and DECISIONS.md is not read). Throws "{} is not opened:
/// {}", "invalid {}: {}" for text that is not TOML, and "invalid {}:" followed by one
/// "\n  - {}" line per problem found in the whole file.
ObligationDecisions read_obligation_decisions(const std::filesystem::path& root);

/// The refusal text for a reason that is blank, spans lines or holds a control character;
/// nothing for an acceptable reason.
std::optional<std::string> check_reason(std::string_view text);

/// Appends "\n  - " and the item for each item, in order.
void push_display_items(const std::vector<std::string>& items, std::string& out);

/// A date written YYYY-MM-DD that exists in the Gregorian calendar.
bool is_calendar_date(std::string_view text);

/// True when nothing but Unicode white space is in `text`.
bool is_blank(std::string_view text);

}  // namespace zelvane::obligations::standing
