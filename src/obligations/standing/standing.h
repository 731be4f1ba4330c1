// The standing of a repository's obligations: what still blocks `app lift` (obligations no
// recorded case exercises, families nobody attested, expected files with a `...` line, fallbacks
// nothing explains), what was waived or attested, and the notes on decisions that hold nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "model/language.h"
#include "obligations/evidence/evidence.h"
#include "obligations/evidence/fallback_lines.h"
#include "obligations/evidence/sources.h"
#include "obligations/ledger.h"
#include "obligations/standing/decisions.h"
#include "obligations/standing/fallbacks/classify.h"
#include "obligations/standing/fallbacks/entry.h"

namespace zelvane::obligations::standing {

inline constexpr std::string_view kStandingSchema = "zelvane/standing@1";

/// A recorded expected-output file that holds a `...` line, or that could not be read.
struct WildcardItem {
  std::string id;  // "wildcard:{case}#{field}@{fnv}" or "wildcard:unread:{path}"
  std::string case_;
  std::string field;
  std::optional<std::string> unread;  // why the file could not be read

  friend bool operator==(const WildcardItem&, const WildcardItem&) = default;
};

/// An obligation no recorded case exercises.
struct Uncovered {
  std::string id;
  Family family = Family::Export;
  std::optional<std::string> note;
  std::optional<std::string> candidate;

  friend bool operator==(const Uncovered&, const Uncovered&) = default;
};

/// The attestation of a family whose fingerprint no longer matches.
struct StaleAttestation {
  std::string adr;
  Completeness state = Completeness::Unknown;
  std::uint64_t obligations = 0;
  std::uint64_t unlisted = 0;

  friend bool operator==(const StaleAttestation&, const StaleAttestation&) = default;
};

/// A family the ledger cannot prove complete and that no matching attestation covers.
struct UnattestedFamily {
  Family family = Family::Export;
  Completeness state = Completeness::Unknown;
  std::uint64_t obligations = 0;
  std::uint64_t unlisted = 0;
  std::optional<std::string> reason;
  std::optional<StaleAttestation> stale;

  friend bool operator==(const UnattestedFamily&, const UnattestedFamily&) = default;
};

/// A stored fallback that nothing explains.
struct FallbackItem {
  std::string id;
  std::string kind;   // "cli", "http", "skipped" or "truncated"
  std::string entry;  // describe_fallback_entry
  std::optional<std::uint16_t> status;
  std::string why;

  friend bool operator==(const FallbackItem&, const FallbackItem&) = default;
};

/// An id a waiver takes off the blocking lists.
struct WaivedItem {
  std::string id;
  std::string adr;
  std::string reason;

  friend bool operator==(const WaivedItem&, const WaivedItem&) = default;
};

/// A family whose last attestation still matches its fingerprint.
struct AttestedFamily {
  Family family = Family::Export;
  std::string adr;
  Completeness state = Completeness::Unknown;
  std::uint64_t obligations = 0;
  std::uint64_t unlisted = 0;

  friend bool operator==(const AttestedFamily&, const AttestedFamily&) = default;
};

/// What blocks `app lift`; nothing does when all four lists are empty.
struct Blocking {
  std::vector<Uncovered> uncovered;
  std::vector<UnattestedFamily> families;
  std::vector<WildcardItem> wildcards;
  std::vector<FallbackItem> fallbacks;

  bool empty() const;
  std::size_t size() const;
};

/// The standing report, schema "zelvane/standing@1".
struct Standing {
  std::string schema{kStandingSchema};
  Language language = Language::Ts;
  Blocking blocking;
  std::vector<WaivedItem> waived;
  std::vector<AttestedFamily> attested;
  std::vector<std::string> notes;
};

/// One family as the ledger lists it today, with the digest an attestation binds to.
struct FamilyFingerprint {
  std::string fingerprint;  // 16 lowercase hexadecimal digits
  std::optional<std::string> reason;
  std::uint64_t obligations = 0;
  std::uint64_t unlisted = 0;
  Completeness state = Completeness::Unknown;
  Family family = Family::Export;
};

/// Everything the standing is computed from, gathered in one pass for one repository.
struct StandingInputs {
  std::string root;  // canonical
  Ledger ledger;
  evidence::Evidence evidence;
  std::vector<WildcardItem> wildcard_items;
  ObligationDecisions decisions;
  std::vector<ClassifiedFallback> stored_fallbacks;
  // What the stored fallbacks were judged against (the recorded cases and the command and route
  // evidence of the registry); the fallbacks command judges its journals against them too.
  evidence::RecordedCaseSources recorded_cases;
  evidence::FallbackRegistry registry;
};

/// The standing of `inputs`; reads nothing, cannot fail.
Standing compute_standing(const StandingInputs& inputs);

/// The ids that block today and that a waiver may take off (uncovered evidence entries, readable
/// wildcard files, stored fallbacks outside the registry), in byte order.
std::set<std::string> waivable_ids(const StandingInputs& inputs);

/// The fingerprint of `family` as the ledger lists it, or none when the ledger has no report
/// of that family.
std::optional<FamilyFingerprint> family_fingerprint(const StandingInputs& inputs, Family family);

/// Every id the waivers list, mapped to the first waiver (in file order) that lists it.
std::map<std::string, const Waiver*> index_records_by_name(const std::vector<Waiver>& waivers);

/// The one-line display text of a fallback entry.
std::string describe_fallback_entry(const FallbackEntry& entry);

/// The JSON form: keys in record order, absent optional fields left out.
json::Value to_json(const WildcardItem& item);
json::Value to_json(const Standing& standing);

}  // namespace zelvane::obligations::standing
