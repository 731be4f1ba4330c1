/*
 * Pins the wording and order of the diff text report, the group summary lines and the exit code by
 * feeding hand-built outcomes and verifications to the three functions. Reports are compared as
 * whole strings, so a changed space, comma or line order breaks a test. None of the tests calls
 * `diff_command` itself.
 */
#include "diffing/diff_command.h"

#include <gtest/gtest.h>

#include "json/read.h"

namespace zelvane::diffing {
namespace {

// Fixes the function, channel and kind so that only id, count and path differ; `example` keeps its
// default, as the summary lines do not show it.
model::Group group(std::string id, std::uint64_t cases, std::optional<std::string> path) {
  return {.id = std::move(id),
          .fn = "add",
          .channel = "return",
          .path = std::move(path),
          .kind = "value",
          .cases = cases};
}

TEST(GroupSummaryLines, HeaderCountsFailedCasesAndRightAlignsEachGroup) {
  EXPECT_TRUE(group_summary_lines({}, 3).empty());
  // The 9 in the header is the argument as given, not the sum of the groups' counts, 7 + 1 = 8.
  // Each count is padded to six columns, so the ids line up.
  EXPECT_EQ(group_summary_lines({group("0a1b2c3d", 7, "$[].x"), group("ffffffff", 1, "$")}, 9),
            (std::vector<std::string>{
                "2 distinct differences in 9 cases:", "     7  0a1b2c3d  add: return $[].x (value)",
                "     1  ffffffff  add: return $ (value)"}));
  // One group in one case takes both singular forms.
  EXPECT_EQ(group_summary_lines({group("0a1b2c3d", 1, std::nullopt)}, 1).front(),
            "1 distinct difference in 1 case:");
}

TEST(DiffTextReport, CountsNotesAndMismatchExamples) {
  model::DiffOutcome outcome;
  outcome.total = 12;
  outcome.passed = 10;
  outcome.failed = 2;
  // Accepted cases are already part of `passed`: 10 - 2 = 8 gives the "8/12 cases match exactly"
  // below.
  outcome.accepted = 2;
  outcome.notes = {"object key order is ignored (`--ignore-key-order`, saved by `record`)"};
  outcome.missing = {"mul", "div"};
  // Four equal counts have three steps between them, hence "the last 3 changes" in the text.
  outcome.trend = model::Trend{.passed = {4, 4, 4, 4}, .total = 12, .stalled = true};
  outcome.stale_known = {json::parse(R"({"fn":"add","args":[1,2],"reason":"r"})")};
  // Three shapes: a full position, which adds the indented "at" line; an `at` that is no position,
  // with neither expected nor actual, so only name and case are printed; and a record without
  // function or arguments, whose absent `actual` prints as null.
  outcome.mismatches = {
      json::parse(R"({"fn":"add","args":[1,[2]],"expected":{"ok":3},"actual":{"ok":4},)"
                  R"("at":{"channel":"return","path":"$","kind":"value",)"
                  R"("expected_type":"number","actual_type":"number",)"
                  R"("context":{"expected":"3","actual":"4"}}})"),
      json::parse(R"({"fn":"Counter","case":"c1","at":"not a position"})"),
      json::parse(R"({"expected":1})"),
  };
  recording::Verification verification;
  verification.problems = {"cases.jsonl is missing"};
  verification.notes = {"2 inputs were generated"};
  EXPECT_EQ(diff_text_report(outcome, {.unchecked_messages = 1}, verification),
            "comparison: exact\n"
            "error messages not compared: 1 recorded error checked by class only (`record "
            "--messages` compares the text too)\n"
            "Note: object key order is ignored (`--ignore-key-order`, saved by `record`)\n"
            "Recording problem: cases.jsonl is missing\n"
            "Note: 2 inputs were generated\n"
            "8/12 cases match exactly, 2 more accepted as known differences "
            "(known-diffs.jsonl)\n"
            "Stalled: the last 3 changes to port.rs gained no matching case (4, 4, 4, 4 of 12). "
            "Stop and look at the remaining mismatches with a person, or keep these functions "
            "in the original for now.\n"
            "Known diff no longer happens, remove it from known-diffs.jsonl: add([1,2])\n"
            "Missing exports: mul, div\n"
            "- add(1, [2]): expected {\"ok\":3}, got {\"ok\":4}\n"
            "  at return $ (value): expected 3, got 4\n"
            "- Counter (case c1)\n"
            "- (): expected 1, got null\n");
}

TEST(DiffExitCode, FailedCasesBatchProblemsAndRecordingProblems) {
  model::DiffOutcome clean{.total = 3, .passed = 3};
  EXPECT_EQ(diff_exit_code(clean, {}), 0);
  // Each variant starts as a copy of the clean outcome and changes one thing, so only that can
  // cause the 1.
  model::DiffOutcome failing = clean;
  failing.failed = 1;
  EXPECT_EQ(diff_exit_code(failing, {}), 1);
  // `failed` stays 0 here: one failed rank check in a batch is enough.
  model::DiffOutcome rank = clean;
  rank.batches.push_back({.function = "f", .index = "I", .rank_failed = 1});
  EXPECT_EQ(diff_exit_code(rank, {}), 1);
  recording::Verification untrusted;
  untrusted.problems = {"zelvane.json could not be read, so the recording cannot be verified: x"};
  EXPECT_EQ(diff_exit_code(clean, untrusted), 1);
}

}  // namespace
}  // namespace zelvane::diffing
