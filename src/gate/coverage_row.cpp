/*
 * Finds the exports that lack a recorded case and takes away the ids waived or bound by hand; what
 * is left fails the row. The coverage note is worked out first, because the early failures append
 * it too. Waivers, hand bindings and the cases are then read in that order, and the first that
 * cannot be used ends the check with a failed row, so a reader of the detail sees one such problem
 * at a time.
 */
#include "gate/coverage_row.h"

#include <fmt/format.h>

#include <optional>

#include "base/error.h"
#include "base/text.h"
#include "json/read.h"
#include "model/language.h"
#include "obligations/evidence/bindings.h"
#include "obligations/evidence/unit.h"
#include "obligations/standing/decisions.h"
#include "obligations/standing/standing.h"
#include "obligations/standing/standing_inputs.h"
#include "paths/canonical.h"
#include "paths/crate_layout.h"
#include "paths/guarded_read.h"
#include "recording/coverage.h"

namespace zelvane::gate {
namespace fs = std::filesystem;
namespace {

// Limits the ids written out, not the count in the message.
constexpr std::size_t kListedIds = 20;

// Blank lines, text that does not parse and JSON that is no object, such as `[1]`, all give
// nothing, so one bad line does not stop the reading.
std::optional<json::Value> case_line(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (trim(line).empty()) return std::nullopt;
  try {
    json::Value value = json::parse(line);
    if (value.is_object()) return value;
  } catch (const Error&) {
    // A line that does not parse is no case.
  }
  return std::nullopt;
}

}  // namespace

// Uses the same line filter as the coverage row, so both agree on what a case is.
std::vector<json::Value> read_case_lines(std::string_view text) {
  std::vector<json::Value> cases;
  for (std::string_view line : split_on(text, '\n')) {
    if (std::optional<json::Value> value = case_line(line)) cases.push_back(std::move(*value));
  }
  return cases;
}

std::set<std::string> waived_obligation_ids(const fs::path& root) {
  const obligations::standing::ObligationDecisions decisions =
      obligations::standing::read_obligation_decisions(root);
  std::set<std::string> ids;
  for (const auto& [id, waiver] : obligations::standing::index_records_by_name(decisions.waivers))
    ids.insert(id);
  return ids;
}

Check check_coverage(const fs::path& crate_dir, const model::Manifest& manifest) {
  std::optional<std::string> note;
  // Set when the unit's language has its coverage measured and the recording holds none.
  std::optional<std::string> unmeasured;
  // Whether the note is the recorded coverage's sentence, which a passing row gives alone.
  bool measured = false;
  // Lines of the ported functions no case ran: a pass leaves them unchecked.
  bool never_ran = false;
  if (std::optional<json::Value> coverage = recording::read_recorded_coverage(crate_dir)) {
    note =
        recording::check_recorded_coverage(*coverage, facts_of(manifest.language).captures_tests);
    measured = note.has_value();
    // Asked just when a note was made from the recording; otherwise the row cannot turn into a
    // skip.
    never_ran = measured && recording::never_ran_lines(*coverage).lines != 0;
  } else if (std::optional<harness::UnmeasuredCoverage> why =
                 recording::unmeasured_coverage(manifest)) {
    // The text is copied into the note before the next line may move it away.
    note = why->text;
    if (why->fails) unmeasured = std::move(why->text);
  }
  const auto with_note = [&](std::string detail) {
    if (note) detail += "; " + *note;
    return detail;
  };
  const auto failed = [&](std::string detail) {
    return Check{.name = "coverage", .passed = false, .detail = with_note(std::move(detail))};
  };

  std::set<std::string> excused;
  fs::path root;
  try {
    // A root that cannot be resolved lands in the same catch as unreadable waivers and is reported
    // with the same words.
    root = with_file_context(FileAction::NoFolder, manifest.root,
                             [&] { return paths::canonical_path(manifest.root); });
    excused = waived_obligation_ids(root);
  } catch (const Error& e) {
    return failed(fmt::format("the waived obligations could not be read: {}", e.render()));
  }
  // The standing is loaded just when a bindings file exists, so a repository without one cannot
  // fail on this step.
  if (fs::exists(root / obligations::evidence::kBindingsFile)) {
    try {
      for (std::string& id : obligations::standing::load_standing(root).second) {
        // Bound ids join the waived ones in a single set; an id in both counts once.
        excused.insert(std::move(id));
      }
    } catch (const Error& e) {
      return failed(fmt::format("the obligations bound by hand could not be read: {}", e.render()));
    }
  }

  fs::path canonical_crate = crate_dir;
  try {
    canonical_crate = paths::canonical_path(crate_dir);
  } catch (const Error&) {
    // The folder as given.
  }
  std::vector<obligations::evidence::NumberedCase> lines;
  std::size_t number = 0;
  const paths::RepoTextRead read = paths::read_repo_text_lines(
      canonical_crate, paths::CrateLayout::kCasesFile, [&](std::string_view line) {
        // Counted before the filter, so skipped lines use up numbers: after two skipped lines the
        // next case is number 3.
        ++number;
        if (std::optional<json::Value> value = case_line(line)) {
          lines.push_back({number, std::move(*value)});
        }
      });
  // Other kinds of result go on with the lines read so far. With no cases file there are none, and
  // every export that is not excused is listed.
  if (read.kind == paths::RepoTextRead::Kind::Refused) {
    return failed(fmt::format("cases.jsonl is not opened: {}", read.reason));
  }
  std::vector<std::string> ids;
  for (obligations::evidence::UnexercisedExport& without :
       obligations::evidence::unit_evidence_for_gate(manifest, lines)) {
    if (!excused.contains(without.id)) ids.push_back(std::move(without.id));
  }
  if (ids.empty() && unmeasured) {
    // Cases for every export say little when nothing shows that they ran the original's code.
    return Check{.name = "coverage", .passed = false, .detail = *unmeasured};
  }
  if (ids.empty()) {
    return Check{.name = "coverage",
                 .passed = true,
                 .detail = measured ? *note : with_note("every export has a recorded case"),
                 .skipped = never_ran};
  }
  // Taken before the list is cut, so the message keeps the full count: 23 ids become 20 and "and 3
  // more", and the text still says 23.
  const std::size_t n = ids.size();
  if (n > kListedIds) {
    ids.resize(kListedIds);
    ids.push_back(fmt::format("and {} more", n - kListedIds));
  }
  return failed(
      fmt::format("{} of the unit's exports have no recorded case: {}", n, fmt::join(ids, ", ")));
}

}  // namespace zelvane::gate
