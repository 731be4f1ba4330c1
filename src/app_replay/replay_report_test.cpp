/*
 * Compares whole report texts with the expected Markdown, then checks the path replacement and the
 * file writing on their own. Most outcomes start from one small passing outcome that each test
 * changes as it needs. The path test sets TMPDIR itself, so its results do not depend on the
 * machine's own temporary folder.
 */
#include "app_replay/replay_report.h"

#include <gtest/gtest.h>

#include <string>

#include "base/scratch.h"
#include "support/env_guard.h"
#include "support/error_text.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;

// The build has a word with a space so that quoting shows in the head; fallback stays unset, which
// gives the "not reported" line.
model::ReplayOutcome header_outcome() {
  model::ReplayOutcome outcome;
  outcome.build = {"./app", "a b"};
  outcome.passed = 3;
  outcome.total = 3;
  return outcome;
}

TEST(ReplayReport, PassingReplayHasOnlyTheHeader) {
  EXPECT_EQ(replay_report_text(header_outcome()),
            "# App replay\n\nBuild: `./app 'a b'`\n\nPassed: 3/3\n\n"
            "Fallback rate: not reported by this build\n\nEvery case matches.\n");
}

TEST(ReplayReport, FailingCasesWithGroupsPositionsAndFences) {
  model::ReplayOutcome outcome = header_outcome();
  outcome.passed = 0;
  outcome.skipped = 1;
  // The rate 1/3 times 100 is shown with one decimal, as 33.3%.
  outcome.fallback = model::Fallback{1, 3, 1.0 / 3, {"x"}};
  model::Group group;
  group.id = "0a1b2c3d";
  // Holds both characters that would break a table cell: the pipe gets a backslash and the
  // backtick becomes a single quote.
  group.channel = "file a|`b";
  group.kind = "value";
  group.cases = 2;
  outcome.groups = {group};
  model::At at;
  at.channel = "status";
  at.kind = "0\u21921";
  // The first case covers arguments with a space, a quote and no characters at all, plus a
  // position. The second has no arguments, which leaves an empty code span, and a detail with
  // three backticks that would otherwise close the diff fence.
  outcome.failures = {
      {"one", {"a b", "don't", ""}, {{"status", "expected exit code 0, got exit code 1\n", at}}},
      {"two", {}, {{"stdout", "- ```\n+ x\n", std::nullopt}}},
  };
  EXPECT_EQ(replay_report_text(outcome),
            "# App replay\n\nBuild: `./app 'a b'`\n\nPassed: 0/3\n\nSkipped: 1\n\n"
            "Fallback rate: 33.3% (1/3 cases answered by the original)\n\n"
            "## Distinct differences\n\n| Cases | Id | Where | Kind |\n| ---: | --- | --- | --- |\n"
            "| 2 | `0a1b2c3d` | `file a\\|'b` | value |\n\n"
            "## Failing cases\n"
            "\n### one\n\nArguments: `'a b' 'don'\\''t' ''`\n"
            "\nat status (0\u21921)\n"
            "\nstatus:\n\n```diff\nexpected exit code 0, got exit code 1\n```\n"
            "\n### two\n\nArguments: ``\n"
            "\nstdout:\n\n```diff\n- `\u200b``\n+ x\n```\n");

  // Failures without groups must drop the whole table, heading included, and go straight from the
  // fallback line to the failing cases.
  outcome.groups.clear();
  const std::string text = replay_report_text(outcome);
  EXPECT_EQ(text.find("## Distinct differences"), std::string::npos);
  EXPECT_NE(text.find("answered by the original)\n\n## Failing cases\n"), std::string::npos);
}

TEST(ReplayReport, TemporaryPathsBecomeStable) {
  testing::EnvGuard env;
  env.set("TMPDIR", "/var/tmp/");
  EXPECT_EQ(normalize_temp_paths("at /var/tmp/zelvane-app-run-4120-7/cwd/out.txt\n"),
            "at $TMPDIR/zelvane-app-run/cwd/out.txt\n");
  // "/tmp" occurs twice in both "/tmp/tmp.X" and "/tmp/tmpfile", and only the first is the folder.
  // The last "/tmp" is followed by a line break, which ends the name.
  env.set("TMPDIR", "/tmp");
  EXPECT_EQ(normalize_temp_paths("build /tmp/tmp.X/app and /tmp/tmpfile, /tmp\n"),
            "build $TMPDIR/tmp.X/app and $TMPDIR/tmpfile, $TMPDIR\n");
  // Trimming leaves an empty folder name, so slashes stay as they are and only the process and run
  // numbers are removed.
  env.set("TMPDIR", "/");
  EXPECT_EQ(normalize_temp_paths("/x/zelvane-app-replay-1-2"), "/x/zelvane-app-replay");
}

TEST(ReplayReport, WritesTheFileOrSaysWhy) {
  testing::ScratchDir scratch;
  model::ReplayOutcome outcome = header_outcome();
  outcome.report = scratch.path() / "replay-report.md";
  // An earlier report is put in place to show that it is replaced and not appended to.
  testing::write_file(outcome.report, "old");
  EXPECT_EQ(write_replay_report(outcome).passed, 3u);
  EXPECT_EQ(testing::read_file(outcome.report), replay_report_text(outcome));
  // The parent folder does not exist, so the write fails and the error has to name the path.
  outcome.report = scratch.path() / "missing" / "replay-report.md";
  EXPECT_TRUE(testing::error_of([&] {
                write_replay_report(outcome);
              }).starts_with("writing " + outcome.report.string()));
}

}  // namespace
}  // namespace zelvane::app_record
