/*
 * Pins the exact texts a spec check shows and the files its scans read. The first two tests build
 * outcomes by hand, starting from one where everything passes and breaking parts of it. In the
 * next-step test most outcomes are copies of the one before with one more problem added, so each
 * expected text shows that the newer problem outranks those still present. Only the scan test
 * touches the disk, inside a scratch directory.
 */
#include "spec/spec_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/scratch.h"
#include "json/write.h"
#include "paths/file_io.h"

namespace zelvane::front_door {
namespace {

namespace fs = std::filesystem;

// Creates the parent directories first, because the scan test writes nested paths such as
// `src/a/b.rs` into an empty root.
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  paths::write_file_bytes(path, bytes);
}

// The default detail is what the status test expects after each passing row, as in `ok fmt: fine`.
gate::Check row(std::string name, bool passed, std::string detail = "fine",
                std::optional<std::string> fix = {}) {
  return gate::Check{.name = std::move(name),
                     .passed = passed,
                     .detail = std::move(detail),
                     .fix = std::move(fix)};
}

// An outcome whose approved cases all pass and whose rows all pass: done.
CheckOutcome done_outcome() {
  // `done` is not set here: `next_step` finds nothing to do without it, while the status test sets
  // it itself to get the `done` headline.
  CheckOutcome outcome;
  outcome.app = "my-tool";
  outcome.cases = {{"a", CaseStanding::Approved, true}, {"b", CaseStanding::Approved, true}};
  outcome.approved = {.passed = 2, .total = 2};
  outcome.checks = {row("fmt", true), row("clippy", true), row("placeholders", true)};
  return outcome;
}

// Builds a failure with exactly one problem; a test that needs more pushes them onto `problems`
// itself.
model::Failure failure(std::string name, std::string field, std::string detail) {
  model::Failure f;
  f.case_ = std::move(name);
  f.problems.push_back(
      model::Problem{.field = std::move(field), .detail = std::move(detail), .at = {}});
  return f;
}

TEST(SpecNextStep, TheFirstRuleThatAppliesWins) {
  const std::string approve = "zelvane spec approve 'my app'";
  EXPECT_EQ(next_step(done_outcome(), true, "my app", std::nullopt), std::nullopt);
  // Even a fully passing outcome has a next step when one case was selected, since that run is no
  // verdict on the whole. The path also checks shell quoting: in `it's` the quoted string is
  // closed, an escaped quote is added, and the string is opened again.
  EXPECT_EQ(next_step(done_outcome(), true, "it's", std::string("a")),
            "run `zelvane spec check 'it'\\''s'` without --case for the verdict");
  // The second argument says whether the build succeeded; false wins although every case and row
  // in the outcome passes.
  EXPECT_EQ(next_step(done_outcome(), false, "my app", std::nullopt),
            "fix the build (see `build`)");

  // Two approved cases pass, yet one unapproved case is enough to ask for approval.
  CheckOutcome draft = done_outcome();
  draft.cases.push_back({"c", CaseStanding::Draft, false});
  EXPECT_EQ(next_step(draft, true, "my app", std::nullopt),
            "c not approved: show the user and ask them to run `" + approve +
                "`, or delete the ones they reject");

  CheckOutcome fmt_fails = draft;
  // The detail starts with a blank line, so the first line with content is quoted. Its own
  // two-space indentation stays, which gives three spaces after `fmt:`.
  fmt_fails.checks[0] = row("fmt", false, "\n  Diff in src/main.rs\nmore");
  EXPECT_EQ(next_step(fmt_fails, true, "my app", std::nullopt), "fmt:   Diff in src/main.rs");
  // Row order decides, not the presence of a fix: `fmt` comes first and still wins although
  // `clippy` now offers a command.
  fmt_fails.checks[1] = row("clippy", false, "x", "cargo clippy --fix");
  EXPECT_EQ(next_step(fmt_fails, true, "my app", std::nullopt), "fmt:   Diff in src/main.rs");
  // With `fmt` passing, `clippy` is the first failing row, and its fix is returned in place of its
  // detail `x`.
  fmt_fails.checks[0].passed = true;
  EXPECT_EQ(next_step(fmt_fails, true, "my app", std::nullopt), "cargo clippy --fix");

  CheckOutcome question = fmt_fails;
  // Only the first open question is put to the user; the second does not appear in the text.
  question.open_questions = {"Which locale?", "Second?"};
  EXPECT_EQ(next_step(question, true, "my app", std::nullopt),
            "ask the user: Which locale? Then write the answer in spec/SPEC.md as `- [x] the "
            "question: the answer`");

  // A failing draft case does not block; a failing approved case does.
  CheckOutcome failing = question;
  // The draft `c` is listed first, yet `b` is named because it is approved. One approved case
  // fails: total 2 minus passed 1. The two spaces before `- 5` are the separator and the line's
  // own leading space.
  failing.failures = {failure("c", "stdout", "x\n"), failure("b", "stdout", "\n - 5\n + 6\n")};
  failing.cases[1].passed = false;
  failing.approved.passed = 1;
  EXPECT_EQ(next_step(failing, true, "my app", std::nullopt),
            "make `b` pass (stdout:  - 5); 1 of 2 approved cases fail");
  // Four equal counts span three changes, matching the 3 in the message. A stalled trend replaces
  // the advice to make `b` pass.
  failing.trend = model::Trend{.passed = {1, 1, 1, 1}, .total = 2, .stalled = true};
  EXPECT_EQ(next_step(failing, true, "my app", std::nullopt),
            "stalled: the last 3 changes to src/ passed no more approved cases. Stop and show "
            "the user what still fails; they may know the rule you are missing");

  // With no approved case at all, the step points to the whole case directory instead of naming
  // each draft. The path `.` needs no quotes in the command.
  CheckOutcome none_approved = done_outcome();
  for (CaseResult& c : none_approved.cases)
    c.standing = CaseStanding::Draft;
  none_approved.approved = {};
  EXPECT_EQ(next_step(none_approved, true, ".", std::nullopt),
            "no case is approved yet: show the user the cases in spec/cases and ask them to run "
            "`zelvane spec approve .`");
  // An empty case list is told apart from a list of drafts: there is nothing to approve until
  // cases are written.
  none_approved.cases.clear();
  EXPECT_EQ(next_step(none_approved, true, ".", std::nullopt),
            "spec/cases has no cases: write the user's examples there as cases, then ask them "
            "to approve them");

  // Both changed cases are named whether they pass or not, but the suggested command carries only
  // the first, `d`.
  CheckOutcome changed = failing;
  changed.cases.push_back({"d", CaseStanding::Changed, true});
  changed.cases.push_back({"e", CaseStanding::Changed, false});
  EXPECT_EQ(next_step(changed, true, "my app", std::nullopt),
            "approved cases changed since the user approved them: d, e. Undo the edit, or show "
            "the user the change and ask them to approve it (`" +
                approve + " --case d`)");
  // Removed cases outrank changed ones, which are still in this outcome.
  changed.removed = {"gone", "old"};
  EXPECT_EQ(next_step(changed, true, "my app", std::nullopt),
            "approved cases were removed: gone, old. Put them back, or ask the user to approve "
            "the spec without them (`" +
                approve + "`)");
}

TEST(SpecStatus, PrintsStandingsFailuresQuestionsAndRows) {
  CheckOutcome done = done_outcome();
  done.done = true;
  EXPECT_EQ(print_spec_status(done),
            "my-tool: done\n  approved cases: 2 of 2 pass\n  ok fmt: fine\n  ok clippy: fine\n"
            "  ok placeholders: fine\n");

  // Mixes every kind of trouble in one outcome, so the expected text also fixes the order of the
  // sections.
  CheckOutcome outcome = done_outcome();
  outcome.cases = {{"a", CaseStanding::Changed, true}, {"b", CaseStanding::Draft, false}};
  outcome.approved = {.passed = 0, .total = 1};
  outcome.removed = {"old"};
  model::Failure two = failure("b", "status", "\nexpected 0\n");
  // A second problem shows that a case's problems share one line joined by `; `, each cut to its
  // first line with content, so `+ y` is dropped.
  two.problems.push_back(model::Problem{.field = "stdout", .detail = "- x\n+ y\n", .at = {}});
  outcome.failures = {two};
  outcome.open_questions = {"One?", "Two?"};
  std::string detail = "\n";
  for (int i = 1; i <= 20; ++i)
    detail += "line " + std::to_string(i) + "\n";
  outcome.checks = {row("fmt", false, detail, "cargo fmt")};
  // The stored text is printed as it stands; printing does not work out a step, nor does it show
  // the row's fix `cargo fmt`.
  outcome.next = "do it";
  std::string expected =
      "my-tool: not done\n  approved cases: 0 of 1 pass\n"
      "  changed since approval: a (passes)\n  not approved: b (fails)\n"
      "  removed since approval: old\n"
      "  failing b: status: expected 0; stdout: - x\n"
      "  open questions (spec/SPEC.md): 2\n    - One?\n    - Two?\n"
      "  FAIL fmt: line 1\n";
  for (int i = 1; i <= 14; ++i)
    expected += "      line " + std::to_string(i) + "\n";
  expected += "Next: do it\n";
  EXPECT_EQ(print_spec_status(outcome), expected);

  // Absent `trend` and `next` leave their keys out.
  const std::string json = json::to_string(check_outcome_json(done));
  EXPECT_EQ(json.find("\"trend\""), std::string::npos);
  EXPECT_EQ(json.find("\"next\""), std::string::npos);
  // Matches raw text, so key order, the lack of spaces and the lowercase standing are all part of
  // the expected output.
  EXPECT_NE(json.find("\"approved\":{\"passed\":2,\"total\":2},\"cases\":[{\"name\":\"a\","
                      "\"standing\":\"approved\",\"passed\":true}"),
            std::string::npos)
      << json;
}

TEST(SpecScans, OpenQuestionsAndPlaceholders) {
  ScratchDir scratch("spec-scans");
  const fs::path root = scratch.path();
  // A root without spec/SPEC.md gives an empty list, not an error.
  EXPECT_TRUE(read_open_questions(root).empty());
  // Indented boxes count, and the carriage return and outer blanks are trimmed. A box without
  // text, a ticked box and a `*` bullet are left out, so two questions remain.
  write(root / "spec/SPEC.md",
        "# t\n- [ ] First?\r\n   - [ ]   Indented?  \n- [ ]   \n- [x] Done: yes\n* [ ] no\n");
  EXPECT_EQ(read_open_questions(root), (std::vector<std::string>{"First?", "Indented?"}));

  EXPECT_EQ(scan_placeholders(root).detail, "no todo! or unimplemented!");
  write(root / "src/main.rs",
        "fn main() {\n    // todo!()\n    let x = todo!();\n    x(); // unimplemented!()\n"
        "    todo!\n}\n");
  write(root / "src/a/b.rs", "fn f() { unimplemented!(\"later\") }\n");
  // A file that is not Rust source is not scanned for placeholders, so this one is missing from
  // the detail below.
  write(root / "src/notes.txt", "todo!()\n");
  const gate::Check placeholders = scan_placeholders(root);
  EXPECT_FALSE(placeholders.passed);
  // Hits are listed in path order, `src/a/b.rs` before `src/main.rs`, although the latter was
  // written first.
  EXPECT_EQ(placeholders.detail, "todo! or unimplemented! at src/a/b.rs:1, src/main.rs:3");

  // The fingerprint moves with the sources and Cargo.toml only.
  const std::string before = source_fingerprint(root);
  EXPECT_EQ(before.size(), 16U);
  write(root / "spec/SPEC.md", "changed");
  EXPECT_EQ(source_fingerprint(root), before);
  // The fingerprint covers this text file under src even though the placeholder scan ignores it.
  write(root / "src/notes.txt", "changed");
  EXPECT_NE(source_fingerprint(root), before);
}

}  // namespace
}  // namespace zelvane::front_door
