/*
 * Checks both results of writing the last diff: the stamped outcome in memory and the shortened
 * report on disk. Each test builds an outcome with a chosen number of failures, writes it into a
 * scratch crate and inspects what is left, once with a working folder and once with a blocked one.
 */
#include "diffing/last_diff.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/scratch.h"
#include "diffing/diff_report.h"
#include "json/read.h"
#include "json/write.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"

namespace zelvane::diffing {
namespace {

// Each mismatch carries its index, so a test can tell which ones were kept; the batch gets a copy
// of the same list, so both lists pass the limit together.
model::DiffOutcome failing_outcome(std::size_t cases) {
  model::DiffOutcome outcome;
  outcome.total = cases;
  outcome.failed = cases;
  for (std::size_t i = 0; i < cases; ++i)
    outcome.mismatches.push_back(json::Object{{"fn", "f"}, {"case", i}});
  model::BatchDiff batch{.function = "f", .index = "I", .cases = cases, .failed = cases};
  batch.mismatches = outcome.mismatches;
  outcome.batches = {batch};
  return outcome;
}

TEST(WriteLastDiff, StampsTheReportAndStoresTheFirstTwentyExamples) {
  ScratchDir scratch("last-diff");
  model::DiffOutcome outcome = failing_outcome(35);
  // An old value shows that the stamp overwrites what is there.
  outcome.schema = "old";
  write_last_diff(scratch.path(), outcome, "f1n93rpr1nt");

  EXPECT_EQ(outcome.schema, "zelvane/diff@1");
  EXPECT_EQ(outcome.port, "f1n93rpr1nt");
  ASSERT_TRUE(outcome.at);
  EXPECT_EQ(outcome.at->size(), 20U);  // YYYY-MM-DDTHH:MM:SSZ
  // Only the stored copy is cut.
  EXPECT_EQ(outcome.mismatches.size(), 35U);

  const std::optional<std::string> text =
      paths::read_text_file(paths::CrateLayout(scratch.path()).last_diff());
  ASSERT_TRUE(text);
  const DiffOutcome stored = parse_diff_outcome(*text);
  // Parsing and printing again must give the same bytes, which pins the pretty layout and the
  // single final newline.
  EXPECT_EQ(*text, json::to_pretty_string(json::parse(*text)) + "\n");
  EXPECT_EQ(stored.mismatches.size(), 20U);
  // Index 19 is the twentieth mismatch, so the head of the list was kept and not its tail.
  EXPECT_EQ(stored.mismatches.back(), outcome.mismatches[19]);
  EXPECT_EQ(stored.batches.at(0).mismatches.size(), 20U);
  EXPECT_EQ(stored.schema, outcome.schema);
  EXPECT_EQ(stored.at, outcome.at);
  EXPECT_EQ(stored.port, outcome.port);
}

TEST(WriteLastDiff, AFailedWriteIsAWarningOnly) {
  ScratchDir scratch("last-diff");
  // A plain file under the folder's name keeps the folder from being created, which forces the
  // write to fail.
  std::ofstream(scratch.path() / ".zelvane") << "a file where the folder should be";
  model::DiffOutcome outcome = failing_outcome(1);
  ::testing::internal::CaptureStderr();
  write_last_diff(scratch.path(), outcome, "abc");
  const std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(
      warning.starts_with("warning: " + (paths::CrateLayout(scratch.path()).last_diff()).string() +
                          " was not written: "))
      << warning;
  EXPECT_TRUE(warning.ends_with("\n"));
  // The stamp is set before the write is tried, so it survives the failure.
  EXPECT_EQ(outcome.schema, "zelvane/diff@1");
  EXPECT_EQ(outcome.port, "abc");
}

}  // namespace
}  // namespace zelvane::diffing
