/*
 * Fills one CheckOutcome step by step and derives the verdict from it. The cases are selected
 * before the build, the replay's failures are then joined with the stored approvals by case name,
 * and the check rows, trend and open questions follow. The next step is worked out from those
 * filled fields, so it has to come after them, and the app counts as done exactly when no next
 * step is left. The JSON and terminal forms only read the finished outcome.
 */
#include "spec/spec_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "app_replay/app_replay.h"
#include "app_replay/front_door_build.h"
#include "base/console.h"
#include "base/error.h"
#include "base/hash.h"
#include "base/names.h"
#include "base/stamp.h"
#include "base/text.h"
#include "base/utf8.h"
#include "case_files/app_outcomes_json.h"
#include "case_files/cases_folder.h"
#include "diffing/diff_report.h"
#include "gate/cargo_checks.h"
#include "gate/report_forms.h"
#include "json/print.h"
#include "ledgers/diff_history.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "process/shell_words.h"
#include "spec/spec_approvals.h"

namespace zelvane::front_door {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBuildDetailLines = 15;
// Printed below a failing row's headline, which makes 15 lines in all, as many as the `build` row
// keeps.
constexpr std::size_t kStatusDetailLines = 14;
// Only fills the text of the stalled step. The decision arrives as `trend->stalled`, so changing
// this number alone changes just the wording.
constexpr std::uint64_t kStallRuns = 3;

// Lines end at "\n", a "\r" just before it is dropped, and a final line end starts no further
// line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views borrow from `text` and are valid only as long as it is. "a\r\n\nb\r" gives "a", ""
  // and "b\r": the last line has no "\n", so its "\r" stays.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// Returns the line with its indentation, or an empty string when every line is blank.
std::string first_non_blank_line(std::string_view text) {
  for (std::string_view line : split_lines(text)) {
    if (!trim_ascii_start(line).empty()) return std::string(line);
  }
  return {};
}

std::string relative_text(const fs::path& path, const fs::path& base) {
  // A path outside `base` is shown in full, since a relative form would climb out through "..".
  const fs::path shown = paths::path_starts_with(path, base) ? path.lexically_relative(base) : path;
  return display_path(shown);
}

std::uint64_t seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives 0; the plain cast would wrap to a huge number.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

gate::Check build_row(const Error& error) {
  const std::vector<std::string_view> lines = split_lines(error.render());
  // Keeps the tail: of 40 lines, 25 to 39 remain. The comparison comes first because the unsigned
  // subtraction would wrap for a short text.
  const std::size_t first = lines.size() > kBuildDetailLines ? lines.size() - kBuildDetailLines : 0;
  std::string detail;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) detail += '\n';
    detail += lines[i];
  }
  return gate::Check{.name = "build", .passed = false, .detail = std::move(detail), .fix = {}};
}

std::string names_of(const std::vector<CaseResult>& cases, CaseStanding standing) {
  std::vector<std::string_view> names;
  for (const CaseResult& c : cases) {
    if (c.standing == standing) names.push_back(c.name);
  }
  return fmt::format("{}", fmt::join(names, ", "));
}

bool has_standing(const std::vector<CaseResult>& cases, CaseStanding standing) {
  return std::any_of(cases.begin(), cases.end(),
                     [&](const CaseResult& c) { return c.standing == standing; });
}

}  // namespace

// The switch has no default, so a compiler can warn when a new standing is not handled here.
std::string_view case_standing_text(CaseStanding standing) {
  switch (standing) {
    case CaseStanding::Approved:
      return "approved";
    case CaseStanding::Changed:
      return "changed";
    case CaseStanding::Draft:
      break;
  }
  return "draft";
}

// The first rule that applies wins, so the order of the blocks is their priority: the build, then
// the state of the approvals, then failing approved cases, open questions, check rows and drafts.
// Moving a block changes which advice hides which, and later blocks rely on what earlier ones have
// ruled out.
std::optional<std::string> next_step(const CheckOutcome& outcome, bool built,
                                     std::string_view dir_text,
                                     const std::optional<std::string>& case_) {
  const std::string quoted_dir = process::posix_single_quote(dir_text);
  const std::string approve = fmt::format("zelvane spec approve {}", quoted_dir);
  // Has to come first: without a build nothing was replayed, so the failure list is empty and the
  // rules below would find no failing case.
  if (!built) return "fix the build (see `build`)";
  if (!outcome.removed.empty()) {
    return fmt::format(
        "approved cases were removed: {}. Put them back, or ask the user to approve the spec "
        "without them (`{}`)",
        fmt::join(outcome.removed, ", "), approve);
  }
  if (has_standing(outcome.cases, CaseStanding::Changed)) {
    // Cannot reach the end, as has_standing just found such a case. The message lists every
    // changed case, but its command names only the first, so several changes are approved one at a
    // time.
    const auto first = std::find_if(outcome.cases.begin(), outcome.cases.end(), [](const auto& c) {
      return c.standing == CaseStanding::Changed;
    });
    return fmt::format(
        "approved cases changed since the user approved them: {}. Undo the edit, or show the "
        "user the change and ask them to approve it (`{} --case {}`)",
        names_of(outcome.cases, CaseStanding::Changed), approve, first->name);
  }
  if (outcome.cases.empty()) {
    return fmt::format(
        "{} has no cases: write the user's examples there as cases, then ask them to approve "
        "them",
        setup::kSpecCasesFolder);
  }
  // Changed cases have returned above, so a total of zero here means that every selected case is a
  // draft.
  if (outcome.approved.total == 0) {
    return fmt::format(
        "no case is approved yet: show the user the cases in {} and ask them to run `{}`",
        setup::kSpecCasesFolder, approve);
  }
  // Failures of drafts are left out: a case the user has not approved is no demand on the code
  // yet. The pointers refer into `outcome.failures`, which stays unchanged here.
  std::vector<const model::Failure*> failing;
  for (const model::Failure& failure : outcome.failures) {
    const auto found = std::find_if(outcome.cases.begin(), outcome.cases.end(),
                                    [&](const auto& c) { return c.name == failure.case_; });
    if (found != outcome.cases.end() && found->standing == CaseStanding::Approved) {
      failing.push_back(&failure);
    }
  }
  if (!failing.empty()) {
    // There is no trend after a check limited to one case, so that check goes on to name the
    // failing case.
    if (outcome.trend && outcome.trend->stalled) {
      return fmt::format(
          "stalled: the last {} changes to src/ passed no more approved cases. Stop and show the "
          "user what still fails; they may know the rule you are missing",
          kStallRuns);
    }
    const model::Failure& first = *failing.front();
    std::string problem;
    if (!first.problems.empty()) {
      problem = fmt::format(" ({}: {})", first.problems.front().field,
                            first_non_blank_line(first.problems.front().detail));
    }
    // No changed case is left at this point, so the total counts approved cases only. With
    // `add-two` failing among four, the text ends in "1 of 4 approved cases fail".
    return fmt::format("make `{}` pass{}; {} of {} approved cases fail", first.case_, problem,
                       failing.size(), outcome.approved.total);
  }
  // Asks one question at a time. Once its line starts with `- [x]`, read_open_questions no longer
  // matches it and the next check moves on.
  if (!outcome.open_questions.empty()) {
    return fmt::format(
        "ask the user: {} Then write the answer in {} as `- [x] the question: the answer`",
        outcome.open_questions.front(), "spec/SPEC.md");
  }
  for (const gate::Check& row : outcome.checks) {
    if (row.passed) continue;
    // A row's own fix wins over its detail. Rows are taken in the order they were added, cargo
    // checks before placeholders.
    if (row.fix) return *row.fix;
    return fmt::format("{}: {}", row.name, first_non_blank_line(row.detail));
  }
  if (has_standing(outcome.cases, CaseStanding::Draft)) {
    return fmt::format(
        "{} not approved: show the user and ask them to run `{}`, or delete the ones they reject",
        names_of(outcome.cases, CaseStanding::Draft), approve);
  }
  // A limited check is never done, even when everything in it passes: it has not weighed the other
  // cases or looked for removed ones.
  if (case_) {
    return fmt::format("run `zelvane spec check {}` without --case for the verdict", quoted_dir);
  }
  return std::nullopt;
}

std::vector<std::string> read_open_questions(const fs::path& root) {
  std::vector<std::string> questions;
  const std::optional<std::string> text = paths::read_utf8_file(root / "spec/SPEC.md");
  if (!text) return questions;
  for (std::string_view line : split_lines(*text)) {
    line = trim_ascii_start(line);
    if (!line.starts_with("- [ ]")) continue;
    // 5 is the length of `- [ ]`. The line "  - [ ] Round up? " yields "Round up?", and a bare `-
    // [ ]` yields nothing.
    const std::string_view question = trim_ascii(line.substr(5));
    if (!question.empty()) questions.emplace_back(question);
  }
  return questions;
}

gate::Check scan_placeholders(const fs::path& root) {
  std::vector<fs::path> files;
  setup::collect_files_under(root / "src", files);
  std::vector<std::string> hits;
  for (const fs::path& file : files) {
    if (file.extension() != ".rs") continue;
    // A file that cannot be read as UTF-8 counts as empty text and adds no hit.
    const std::string text = paths::read_utf8_file(file).value_or("");
    std::size_t number = 0;
    for (std::string_view line : split_lines(text)) {
      ++number;
      // Without a `//` the search gives npos, and substr then keeps the whole line.
      const std::string_view code = line.substr(0, line.find("//"));
      if (code.find("todo!(") != std::string_view::npos ||
          code.find("unimplemented!(") != std::string_view::npos) {
        std::string shown = relative_text(file, root);
        // Gives the same `src/main.rs:12` form on Windows, where the path has backslashes.
        std::replace(shown.begin(), shown.end(), '\\', '/');
        hits.push_back(fmt::format("{}:{}", shown, number));
      }
    }
  }
  gate::Check row{.name = "placeholders", .passed = hits.empty(), .detail = {}, .fix = {}};
  row.detail = hits.empty() ? "no todo! or unimplemented!"
                            : fmt::format("todo! or unimplemented! at {}", fmt::join(hits, ", "));
  return row;
}

std::string source_fingerprint(const fs::path& root) {
  // `Cargo.toml` is always fed first, and the files under `src` follow in the fixed order of the
  // walk, so an unchanged tree gives the same result each time.
  std::vector<fs::path> files{root / "Cargo.toml"};
  setup::collect_files_under(root / "src", files);
  Sha256 hash;
  for (const fs::path& file : files) {
    hash.update(relative_text(file, root));
    hash.update(std::string_view("\0", 1));
    // An unreadable file still counts with its path, so adding, removing or renaming it changes
    // the result.
    if (auto bytes = paths::try_read_file(file)) hash.update(*bytes);
  }
  const Sha256::Digest digest = hash.finish();
  std::string out;
  // The first 8 bytes of the digest make the 16 hex digits.
  push_hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), 8), out);
  return out;
}

CheckOutcome spec_check(const fs::path& dir, const std::optional<std::string>& case_) {
  // Taken before the root is made canonical, so that the suggested commands show the folder as the
  // user typed it.
  const std::string dir_text = display_path(dir);
  const fs::path root = setup::spec_app_root(dir);
  const fs::path cases_dir = root / setup::kSpecCasesFolder;
  const std::vector<std::string> names = setup::list_spec_case_names(cases_dir);
  std::vector<std::string> requested;
  if (case_) requested.push_back(*case_);
  // An unknown case name throws here, before any time is spent on the build.
  const std::vector<std::string> selected = setup::select_spec_cases(names, requested);
  const fs::path target = root / "target";

  CheckOutcome outcome;
  // A failed build is a result; an error of the replay ends the check.
  std::optional<fs::path> executable;
  try {
    executable = app_record::cargo_build_app_binary(root, target);
  } catch (const Error& error) {
    outcome.checks.push_back(build_row(error));
  }
  const bool built = executable.has_value();
  if (built && !selected.empty()) {
    app_record::ReplayOptions options;
    options.root = root;
    // Quoted as one shell word, so a path with spaces stays whole.
    options.build = process::posix_single_quote(display_path(*executable));
    options.case_ = case_;
    outcome.failures = app_record::app_replay(options).failures;
  }

  const setup::Approvals approvals = setup::read_approvals(root);
  for (const std::string& name : selected) {
    // Starts from `built`: after a failed build there are no failures to match, and each case
    // would otherwise look passed.
    CaseResult result{.name = name, .standing = CaseStanding::Draft, .passed = built};
    if (const auto found = approvals.cases.find(name); found != approvals.cases.end()) {
      // The digest is computed afresh from the files on disk, so an edit to any file of the case
      // turns it from approved to changed.
      result.standing = found->second.hash == setup::approval_hash_of_case(cases_dir, name)
                            ? CaseStanding::Approved
                            : CaseStanding::Changed;
    }
    for (const model::Failure& failure : outcome.failures) {
      if (failure.case_ == name) result.passed = false;
    }
    // Changed cases count in the total but can never count as passed. One approved case that
    // passes, one that fails, one changed and one draft give 1 of 3.
    if (result.standing != CaseStanding::Draft) ++outcome.approved.total;
    if (result.standing == CaseStanding::Approved && result.passed) ++outcome.approved.passed;
    outcome.cases.push_back(std::move(result));
  }
  if (!case_) {
    for (const auto& [name, approval] : approvals.cases) {
      // Compares with all the names in the folder; a limited check skips this, so its `removed`
      // stays empty.
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        outcome.removed.push_back(name);
      }
    }
  }

  // These run after a failed build too, so the report still carries their rows.
  for (gate::Check& row : gate::run_cargo_checks(root, target)) {
    outcome.checks.push_back(std::move(row));
  }
  outcome.checks.push_back(scan_placeholders(root));

  // Only a full check with a build is recorded, as counts from a single case or an unbuilt app
  // would not compare with the others. The history lies under `target`, so `cargo clean` removes
  // it.
  if (!case_ && outcome.approved.total > 0 && built) {
    outcome.trend =
        ledgers::update_diff_trend(target / "zelvane/spec-history.jsonl", source_fingerprint(root),
                                   outcome.approved.passed, outcome.approved.total);
  }
  outcome.open_questions = read_open_questions(root);
  // Reads the cases, failures, trend, questions and rows, so each of them must be filled by now.
  outcome.next = next_step(outcome, built, dir_text, case_);
  outcome.done = !outcome.next.has_value();
  const std::optional<model::Config> config = app_record::read_app_config(root);
  outcome.app = config ? config->name : "app";
  outcome.at = utc_timestamp(seconds_now());
  return outcome;
}

json::Value check_outcome_json(const CheckOutcome& outcome) {
  const auto texts = [](const std::vector<std::string>& list) {
    json::Array out;
    for (const std::string& text : list)
      out.emplace_back(text);
    return out;
  };
  json::Array cases;
  for (const CaseResult& c : outcome.cases) {
    cases.emplace_back(json::Object{{"name", c.name},
                                    {"standing", std::string(case_standing_text(c.standing))},
                                    {"passed", c.passed}});
  }
  json::Array failures;
  for (const model::Failure& failure : outcome.failures) {
    failures.push_back(app_record::failure_json(failure));
  }
  json::Array checks;
  for (const gate::Check& row : outcome.checks)
    checks.push_back(gate::check_to_json(row));
  json::Object out{
      {"schema", outcome.schema},
      {"at", outcome.at},
      {"app", outcome.app},
      {"done", outcome.done},
      {"approved",
       json::Object{{"passed", outcome.approved.passed}, {"total", outcome.approved.total}}},
      {"cases", std::move(cases)},
      {"removed", texts(outcome.removed)},
      {"failures", std::move(failures)},
      {"open_questions", texts(outcome.open_questions)},
      {"checks", std::move(checks)},
  };
  // `trend` and `next` are left out when there is none, not written as null, so a reader has to
  // test for the key.
  if (outcome.trend) out.insert_or_assign("trend", diffing::trend_to_value(*outcome.trend));
  if (outcome.next) out.insert_or_assign("next", *outcome.next);
  return out;
}

std::string print_spec_status(const CheckOutcome& outcome) {
  std::string out = fmt::format("{}: {}\n", outcome.app, outcome.done ? "done" : "not done");
  out += fmt::format("  approved cases: {} of {} pass\n", outcome.approved.passed,
                     outcome.approved.total);
  // Approved cases appear only in the count above; these two groups are listed by name because
  // they need the user.
  for (const auto& [standing, label] : {std::pair{CaseStanding::Changed, "changed since approval"},
                                        std::pair{CaseStanding::Draft, "not approved"}}) {
    std::vector<std::string> shown;
    for (const CaseResult& c : outcome.cases) {
      if (c.standing == standing) {
        shown.push_back(fmt::format("{} ({})", c.name, c.passed ? "passes" : "fails"));
      }
    }
    if (!shown.empty()) out += fmt::format("  {}: {}\n", label, fmt::join(shown, ", "));
  }
  if (!outcome.removed.empty()) {
    out += fmt::format("  removed since approval: {}\n", fmt::join(outcome.removed, ", "));
  }
  // Lists failures of drafts and changed cases as well, so there can be more lines here than the
  // approved count suggests.
  for (const model::Failure& failure : outcome.failures) {
    std::vector<std::string> problems;
    for (const model::Problem& problem : failure.problems) {
      problems.push_back(
          fmt::format("{}: {}", problem.field, first_non_blank_line(problem.detail)));
    }
    out += fmt::format("  failing {}: {}\n", failure.case_, fmt::join(problems, "; "));
  }
  if (!outcome.open_questions.empty()) {
    out +=
        fmt::format("  open questions ({}): {}\n", "spec/SPEC.md", outcome.open_questions.size());
    for (const std::string& question : outcome.open_questions) {
      out += fmt::format("    - {}\n", question);
    }
  }
  for (const gate::Check& row : outcome.checks) {
    out += fmt::format("  {} {}: {}\n", row.passed ? "ok" : "FAIL", row.name,
                       first_non_blank_line(row.detail));
    if (row.passed) continue;
    const std::vector<std::string_view> lines = split_lines(row.detail);
    for (std::size_t i = 1; i < lines.size() && i <= kStatusDetailLines; ++i) {
      out += fmt::format("      {}\n", lines[i]);
    }
  }
  if (outcome.next) out += fmt::format("Next: {}\n", *outcome.next);
  return out;
}

}  // namespace zelvane::front_door
