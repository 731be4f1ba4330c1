/*
 * Checks date conversion at fixed instants, the fields of a report stamp and the reading of a
 * file's size and time.
 */
#include "base/stamp.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane {
namespace {

TEST(UtcTimestamp, CivilDates) {
  struct Case {
    uint64_t seconds;
    const char* want;
  };
  // The rows sit on the edges of the leap rules: 2000 is divisible by 400 and has a 29 February,
  // while 2100 does not, so 28 February is followed by 1 March. The last row shows that four
  // digits are the least width of a year, not the most.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1709251199, "2024-02-29T23:59:59Z"},
      {4107542399, "2100-02-28T23:59:59Z"},
      {4107542400, "2100-03-01T00:00:00Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(utc_timestamp(c.seconds), c.want) << c.seconds;
}

TEST(ReportStamp, NamesTheSchemaAndKeepsThePort) {
  const ReportStamp stamp = report_stamp("diff", "0123456789abcdef");
  EXPECT_EQ(stamp.schema, "zelvane/diff@1");
  EXPECT_EQ(stamp.port, "0123456789abcdef");
  ASSERT_EQ(stamp.at.size(), 20u);
  // The fields have fixed widths from the year down, so text order is time order.
  EXPECT_GE(stamp.at, "2024-01-01T00:00:00Z");
  EXPECT_EQ(stamp.at[10], 'T');
  EXPECT_EQ(stamp.at.back(), 'Z');
}

TEST(FileMtime, LengthAndTimeOrNothing) {
  const testing::ScratchDir scratch;
  testing::write_file(scratch.path() / "f", "12345");
  const std::optional<FileStamp> stamp = file_mtime(scratch.path() / "f");
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(stamp->length, 5u);
  ASSERT_TRUE(stamp->modified.has_value());
  const auto age = std::chrono::system_clock::now() - *stamp->modified;
  // The absolute value lets a file time slightly ahead of the clock pass too.
  EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(5));
  EXPECT_FALSE(file_mtime(scratch.path() / "missing").has_value());
}

}  // namespace
}  // namespace zelvane
