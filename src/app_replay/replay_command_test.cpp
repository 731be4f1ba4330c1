/*
 * Checks the printed lines of a replay outcome built by hand, without running a replay. One
 * outcome is used twice: first with every optional part but order noise, then stripped down to the
 * lines that are printed for any outcome.
 */
#include "app_replay/replay_command.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvane::app_record {
namespace {

TEST(ReplayCommand, PrintsCountsFallbackGroupsAndTwentyFailures) {
  model::ReplayOutcome outcome;
  outcome.total = 25;
  outcome.passed = 3;
  outcome.fallback = model::Fallback{1, 25, 0.04, {"c0"}};
  // 22 failures are two more than the cap, so the "more" line has to appear.
  for (int i = 0; i < 22; ++i)
    outcome.failures.push_back(
        {"c" + std::to_string(i), {}, {{"status", "d\n", {}}, {"stdout", "d\n", {}}}});
  model::Group group;
  group.id = "0a1b2c3d";
  group.channel = "status";
  group.kind = "value";
  group.cases = 22;
  outcome.groups = {group};
  outcome.report = "/r/rust/app-cases/replay-report.md";
  const std::vector<std::string> lines = replay_outcome_lines(outcome);
  // One count line, one fallback line, two for the group, 20 failures, the "more" line and the
  // report path make 26.
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(lines[0], "3/25 cases passed");
  EXPECT_EQ(lines[1], "Fallback rate: 4.0% (1/25)");
  EXPECT_EQ(lines[2], "1 distinct difference in 22 cases:");
  EXPECT_EQ(lines[4], "- c0: status, stdout");
  EXPECT_EQ(lines[23], "- c19: status, stdout");
  EXPECT_EQ(lines[24], "- ... and 2 more");
  EXPECT_EQ(lines[25], "Report: /r/rust/app-cases/replay-report.md");

  // The counts stay at 3/25 because the first line prints the stored numbers and does not derive
  // them from the failures.
  outcome.failures.clear();
  outcome.groups.clear();
  outcome.fallback.reset();
  EXPECT_EQ(replay_outcome_lines(outcome),
            (std::vector<std::string>{"3/25 cases passed",
                                      "Report: /r/rust/app-cases/replay-report.md"}));
}

}  // namespace
}  // namespace zelvane::app_record
