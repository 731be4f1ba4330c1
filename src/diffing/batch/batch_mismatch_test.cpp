/*
 * Checks the mismatch wording against exact strings, first one record at a time and then for a
 * whole list of checks. The list test builds its BatchDiff values by hand, so it also pins the
 * wording that format_batch_diff_line gives for case counts, rank checks and run failures.
 */
#include "diffing/batch/batch_mismatch.h"

#include <gtest/gtest.h>

#include "json/read.h"

namespace zelvane::diffing {
namespace {

// The second record has neither other_args nor min, which drops the part before the bar and shows
// min as "?". The last gives expected as the number 3, which reads as "?" because only strings are
// taken, and its null group selects the bare form.
TEST(DescribeBatchMismatch, EachForm) {
  const struct {
    const char* mismatch;
    const char* line;
  } cases[] = {
      {R"({"kind":"rank","index":"ByName","other_args":"3","min":"2","expected":"1","actual":"0"})",
       "ByName::rank(3 | min=2): expected 1, got 0"},
      {R"({"kind":"rank","index":"ByName","expected":"1","actual":"0"})",
       "ByName::rank(min=?): expected 1, got 0"},
      {R"({"index":"ByName","item":"x","expected":"1","actual":"2"})",
       "ByName(x | ): expected 1, got 2"},
      {R"({"index":"ByName","group":[1,"a"],"other_args":"k","expected":"1","actual":"2"})",
       R"(ByName(group [1,"a"] | k): expected 1, got 2)"},
      {R"({"group":null,"expected":3})", "Index: expected ?, got ?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_batch_mismatch(json::parse(c.mismatch)), c.line) << c.mismatch;
  }
}

// The gate's detail: one line per check, the first mismatch only on a check that ran and differs.
TEST(BatchMismatchLines, OneLinePerCheckWithTheFirstMismatchOfADifferingOne) {
  // The item is itself JSON text, quotes included, so the line shows ByName("a" | ), with nothing
  // after the bar because other_args is absent.
  const json::Value first =
      json::parse(R"({"index":"ByName","item":"\"a\"","expected":"1","actual":"2"})");
  const json::Value second =
      json::parse(R"({"index":"ByName","item":"\"b\"","expected":"3","actual":"4"})");
  model::BatchDiff differs{.function = "f",
                           .index = "ByName",
                           .groups = 2,
                           .cases = 3,
                           .passed = 1,
                           .failed = 2,
                           .mismatches = {first, second}};
  model::BatchDiff passes{.function = "g", .index = "ById", .groups = 1, .cases = 2, .passed = 2};
  // Mismatches carried by a check that failed to run, or by one that reports no failure, are not
  // shown.
  model::BatchDiff broken{.function = "h",
                          .index = "ByKey",
                          .mismatches = {first},
                          .error = "cargo test exited with 101"};
  // Carries a mismatch but keeps the counts of a passing check, so the zero failure counts alone
  // keep the mismatch out of the line.
  model::BatchDiff quiet = passes;
  quiet.mismatches = {first};
  // Its one case passes and one of two rank checks fails, so the "; first: " part rests on
  // rank_failed alone.
  model::BatchDiff ranks{
      .function = "f",
      .index = "ByRank",
      .groups = 1,
      .cases = 1,
      .passed = 1,
      .rank_checks = 2,
      .rank_passed = 1,
      .rank_failed = 1,
      .mismatches = {json::parse(
          R"({"kind":"rank","index":"ByRank","min":"1","expected":"[0]","actual":"[1]"})")}};
  const std::vector<model::BatchDiff> batches{differs, passes, broken, quiet, ranks};
  EXPECT_EQ(
      batch_mismatch_lines(batches),
      "Batch ByName (f): 1/3 cases match across 2 groups (2 failed); first: ByName(\"a\" | ): "
      "expected 1, got 2\n"
      "Batch ById (g): 2/2 cases match across 1 group\n"
      "Batch ByKey (h): failed to run: cargo test exited with 101\n"
      "Batch ById (g): 2/2 cases match across 1 group\n"
      "Batch ByRank (f): 1/1 cases match across 1 group, 1/2 rank checks match (1 failed); "
      "first: ByRank::rank(min=1): expected [0], got [1]");
  // No checks give an empty string, without a stray newline.
  EXPECT_EQ(batch_mismatch_lines({}), "");
}

}  // namespace
}  // namespace zelvane::diffing
