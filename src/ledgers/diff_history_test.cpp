/*
 * Runs the diff history against real files in a scratch folder and checks both results of each
 * update: the returned trend and the exact text left on disk. Most tests call the update directly
 * with made-up port keys, and the last one goes through a crate folder, where the key comes from
 * the source of the port. State carries over between calls only through the history file, so the
 * order of runs within a test matters.
 */
#include "ledgers/diff_history.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/hash.h"
#include "base/scratch.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"

namespace zelvane::ledgers {
namespace {

using Counts = std::vector<std::uint64_t>;

class DiffHistory : public ::testing::Test {
 protected:
  std::filesystem::path history() const { return scratch_.path() / ".zelvane" / "h.jsonl"; }
  std::string file_text() const { return paths::read_text_file(history()).value_or("<none>"); }
  void write(std::string_view text) const {
    std::filesystem::create_directories(history().parent_path());
    std::ofstream(history(), std::ios::binary) << text;
  }
  // One run per count, each for a new port version.
  model::Trend runs(const Counts& counts, std::uint64_t total) const {
    model::Trend trend;
    // The keys v0, v1 and so on differ from run to run, so every count adds a line; with a
    // repeated key the new count would replace the last one.
    for (std::size_t i = 0; i < counts.size(); ++i)
      trend = update_diff_trend(history(), "v" + std::to_string(i), counts[i], total);
    return trend;
  }

  ScratchDir scratch_{"diff-history"};
};

TEST_F(DiffHistory, TheFirstRunWritesOneCompactLine) {
  const model::Trend trend = update_diff_trend(history(), "p1", 5, 9);
  EXPECT_EQ(trend.passed, Counts{5});
  EXPECT_EQ(trend.total, 9U);
  EXPECT_FALSE(trend.stalled);
  EXPECT_EQ(file_text(), "{\"port\":\"p1\",\"passed\":5,\"total\":9}\n");
}

TEST_F(DiffHistory, ARerunOfTheSamePortReplacesItsLine) {
  update_diff_trend(history(), "p1", 5, 9);
  update_diff_trend(history(), "p2", 6, 9);
  // Only the last line is compared with the new key, so p2 goes from 6 to 7 in place. A run for p1
  // at this point would add a third line instead of changing the first.
  const model::Trend trend = update_diff_trend(history(), "p2", 7, 9);
  EXPECT_EQ(trend.passed, (Counts{5, 7}));
  EXPECT_EQ(file_text(),
            "{\"port\":\"p1\",\"passed\":5,\"total\":9}\n"
            "{\"port\":\"p2\",\"passed\":7,\"total\":9}\n");
}

TEST_F(DiffHistory, StallsWhenTheLastThreeVersionsBeatNothingEarlier) {
  struct Case {
    Counts counts;
    std::uint64_t total;
    bool stalled;
  };
  // In {5, 5, 4, 5} the best before the last three is 5 and none of them exceeds it, so it is
  // stalled; in {5, 6, 4, 4} the 6 does. Four counts are needed after the last full match: {9, 8,
  // 8, 8} leaves three and {9, 8, 8, 8, 8} leaves four.
  const Case cases[] = {
      {{5, 5, 4, 5}, 9, true},
      {{5, 6, 4, 4}, 9, false},
      {{5, 3, 4, 5}, 9, true},
      {{3, 3, 3}, 9, false},
      {{9, 9, 9, 9}, 9, false},
      {{1, 2, 3, 4}, 9, false},
      // Eleven versions: the best is taken over the first 7 of the 10 kept.
      {{8, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2}, 9, true},
      {{1, 8, 1, 1, 1, 1, 1, 2, 2, 9, 2}, 9, false},
      // A break from a full match is a regression; only the versions after it can stall.
      {{9, 9, 9, 8}, 9, false},
      {{9, 8, 8, 8}, 9, false},
      {{9, 8, 8, 8, 8}, 9, true},
  };
  for (const Case& c : cases) {
    // Each case must start without a file, because the cases share a total and the lines of the
    // previous one would otherwise count as earlier versions.
    std::filesystem::remove(history());
    const model::Trend trend = runs(c.counts, c.total);
    EXPECT_EQ(trend.stalled, c.stalled) << ::testing::PrintToString(c.counts);
    const std::size_t kept = std::min<std::size_t>(c.counts.size(), kDiffHistoryLines);
    EXPECT_EQ(trend.passed,
              Counts(c.counts.end() - static_cast<std::ptrdiff_t>(kept), c.counts.end()));
  }
}

TEST_F(DiffHistory, DropsOtherTotalsAndGarbageButKeepsLinesWithoutACount) {
  // Counts out of 8 cannot be compared with counts out of 9, so a changed total starts the history
  // afresh.
  write("{\"port\":\"a\",\"passed\":3,\"total\":8}\n");
  EXPECT_EQ(update_diff_trend(history(), "b", 4, 9).passed, Counts{4});
  EXPECT_EQ(file_text(), "{\"port\":\"b\",\"passed\":4,\"total\":9}\n");

  write(
      "{\"port\":\"a\", \"passed\": 1, \"total\": 9}\r\nnot json\n\n{\"port\":\"x\",\"total\":9}\n"
      "{\"total\":9.0,\"passed\":2}\n");
  const model::Trend trend = update_diff_trend(history(), "c", 5, 9);
  // The line for x has no count, so it stays in the file but adds nothing to the trend. The last
  // written line is dropped because 9.0 is not an unsigned integer, even though it equals the
  // total. The kept line for a is rewritten without its spaces and CRLF.
  EXPECT_EQ(trend.passed, (Counts{1, 5}));
  EXPECT_EQ(file_text(),
            "{\"port\":\"a\",\"passed\":1,\"total\":9}\n"
            "{\"port\":\"x\",\"total\":9}\n"
            "{\"port\":\"c\",\"passed\":5,\"total\":9}\n");

  // A last line without a port is not the same port as a new one.
  write("{\"passed\":1,\"total\":9}\n");
  EXPECT_EQ(update_diff_trend(history(), "d", 2, 9).passed, (Counts{1, 2}));
}

TEST_F(DiffHistory, AFailedWriteStillGivesTheTrend) {
  std::filesystem::create_directories(history());  // a folder where the file should be
  const model::Trend trend = update_diff_trend(history(), "p", 1, 2);
  // The folder cannot be read as text, so the history counts as empty and the trend holds this run
  // alone.
  EXPECT_EQ(trend.passed, Counts{1});
  EXPECT_TRUE(std::filesystem::is_directory(history()));
}

TEST_F(DiffHistory, RecordDiffHistoryKeysByThePortSourceDigest) {
  const std::filesystem::path crate = scratch_.path() / "crate";
  // Without src/port.rs there is no key, so the call gives nothing and returns before it creates
  // the history.
  EXPECT_FALSE(record_diff_history(crate, 1, 2));
  EXPECT_FALSE(std::filesystem::exists(paths::CrateLayout(crate).diff_history()));

  std::filesystem::create_directories(crate / "src");
  std::ofstream(crate / "src" / "port.rs", std::ios::binary) << "fn f() {}\n";
  const auto trend = record_diff_history(crate, 1, 2);
  ASSERT_TRUE(trend);
  EXPECT_EQ(trend->passed, Counts{1});
  // The digest covers the whole source including its final newline, so any edit to port.rs counts
  // as a new version.
  EXPECT_EQ(paths::read_text_file(paths::CrateLayout(crate).diff_history()),
            "{\"port\":\"" + fnv1a64_hex("fn f() {}\n") + "\",\"passed\":1,\"total\":2}\n");
}

}  // namespace
}  // namespace zelvane::ledgers
