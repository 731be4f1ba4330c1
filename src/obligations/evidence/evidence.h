// The evidence report: for every obligation of the ledger, the recorded cases that exercise it,
// by which rule, or, when none does, why and with what input a case could be recorded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "obligations/ledger.h"

namespace zelvane::obligations::evidence {

/// How an obligation stands against the recorded cases.
enum class EntryState : std::uint8_t {
  Matched,    // a family rule found recorded cases that exercise it
  Declared,   // no rule did, but the bindings file binds cases to it
  Uncovered,  // neither
};

/// "matched", "declared" or "uncovered".
std::string_view entry_state_word(EntryState state);

/// One obligation of the ledger as the evidence sees it.
struct Entry {
  std::string id;
  Family family{};
  EntryState state = EntryState::Uncovered;
  std::optional<std::string> rule;
  std::vector<std::string> cases;  // at most five, ascending byte order
  std::size_t case_count = 0;      // all distinct case references
  std::optional<std::string> note;
  std::optional<std::string> candidate;
};

/// What a family rule answers for one obligation. It counts as matched when `rule` is present
/// and `cases` is not empty.
struct RuleOutcome {
  std::optional<std::string> note;
  std::optional<std::string> candidate;
  std::optional<std::string> rule;
  std::set<std::string> cases;  // case references: "cli:{}", "http:{}", "unit:{}:{}"

  bool matched() const { return rule.has_value() && !cases.empty(); }
};

/// The counts of one family's entries per state; `total` is their sum.
struct FamilyTotals {
  Family family{};
  std::size_t total = 0;
  std::size_t matched = 0;
  std::size_t declared = 0;
  std::size_t uncovered = 0;
};

/// One unit crate whose recorded cases were read.
struct UnitSource {
  std::string folder;  // "rust/<name>"
  std::string unit;
  std::size_t cases = 0;
};

/// What the evidence was drawn from.
struct EvidenceSources {
  std::size_t cli_cases = 0;
  std::size_t http_cases = 0;
  std::vector<UnitSource> units;
  std::vector<std::string> refused;  // "{path}: {reason}", sorted, no duplicates
};

inline constexpr std::string_view kEvidenceSchema = "zelvane/evidence@1";

/// The evidence report, schema "zelvane/evidence@1".
struct Evidence {
  std::string schema = std::string(kEvidenceSchema);
  EvidenceSources sources;
  std::vector<FamilyTotals> families;  // six rows, in family order
  std::vector<Entry> entries;          // one per obligation, in ledger order
};

/// The short list of cases that notes quote: the first three references joined by ", ", then
/// " (and {} more)" when there are others; empty for an empty set.
std::string case_list_text(const std::set<std::string>& cases);

/// The report as a JSON tree: keys in the order of the records above; `rule`, `note`,
/// `candidate` and an empty `refused` left out.
json::Value evidence_to_json(const Evidence& evidence);

/// The pretty JSON text of the report (two-space indent), without a trailing line feed.
std::string evidence_json_text(const Evidence& evidence);

/// The human text of the report; every line ends with a line feed.
std::string render_evidence_text(const Evidence& evidence);

/// Writes the report to rust/OBLIGATIONS.evidence.json under the canonical form of `repo`
/// through a temporary file and returns the written path. Throws "finding {}" when the root
/// cannot be resolved, and the guarded write's error; the previous file then stays as it was.
std::filesystem::path write_evidence_json(const std::filesystem::path& repo,
                                          const Evidence& evidence);

}  // namespace zelvane::obligations::evidence
