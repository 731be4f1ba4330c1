/*
 * Feeds hand-written `cases.jsonl` files to `read_recorded_values` and checks which strings and
 * numbers are kept, first for plain JSON and then for marker objects. The last test needs no file:
 * it checks the two text tests that tell a telling number from a common one.
 */
#include "gate/recorded_values.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::gate {
namespace {

using testing::ScratchDir;
using testing::write_file;

TEST(ReadRecordedValues, KeepsResultsAndArgumentsButNotNamesOrErrors) {
  ScratchDir scratch;
  // The first line ends in a carriage return, and the blank line, the array and the line that is
  // not JSON must be passed over without stopping the read. "Alice" has 5 characters, below the 8
  // a string needs to be kept.
  write_file(
      scratch.path() / "cases.jsonl",
      "{\"fn\":\"format_name_long\",\"args\":[\"Alice\",\"Bob Smith Jr\"],"
      "\"ok\":\"Bob Smith Jr.\"}\r\n"
      "\n"
      "[1,2]\n"
      "not json\n"
      "{\"fn\":\"f\",\"args\":[1],\"error\":\"eighteen chars....\",\"error_type\":"
      "\"ValueErrorType\"}\n"
      "{\"fn\":\"g\",\"class\":\"SomeLongClass\",\"args\":[-0.0, 2.5, 7],"
      "\"ok\":{\"error\":\"nested error text\",\"code\":404,\"flag\":true,\"none\":null}}\n");
  const std::optional<RecordedValues> values = read_recorded_values(scratch.path());
  ASSERT_TRUE(values);
  EXPECT_EQ(values->strings, (std::set<std::string, std::less<>>{"Bob Smith Jr", "Bob Smith Jr."}));
  for (const double number : {1.0, 0.0, -0.0, 2.5, 7.0, 404.0})
    EXPECT_TRUE(values->has_number(number)) << number;
  // The five are 1, 0, 2.5, 7 and 404: -0.0 is stored as 0, and `true` and `null` add nothing. 404
  // is there because only the nested `error` member is left out, not the object around it.
  EXPECT_EQ(values->numbers.size(), 5U);
  EXPECT_FALSE(read_recorded_values(scratch.path() / "missing"));
}

// A marker's own words are coding: only what the marker stands for is a recorded value.
TEST(ReadRecordedValues, MarkersCountAsTheValuesTheyStandFor) {
  ScratchDir scratch;
  // In the last entry `$object` holds an object, whose members are walked as they are, so its
  // inner `$num` is an ordinary key and its text is kept as a string.
  write_file(scratch.path() / "cases.jsonl",
             "{\"fn\":\"f\",\"args\":[{\"$num\":\"Infinity\"},{\"$num\":\"-Infinity\"},"
             "{\"$num\":\"-0\"},{\"$typed\":{\"kind\":\"Float64Array\",\"values\":[31415.9]}},"
             "{\"$utf16\":[55357,56832]},{\"$object\":\"java.util.ArrayList\"},"
             "{\"$object\":\"Point\",\"attrs\":{\"label\":\"north-east corner\"}},"
             "{\"$repr\":\"SomeLongTypeName\",\"text\":\"Thing(size=3, name='x')\"},"
             "{\"$resource\":\"stream-context\"},{\"$function\":\"computeTotals\"}],"
             "\"ok\":[{\"$bigint\":\"123456789012345678901\"},{\"$int\":\"-98765432109876543210\"},"
             "{\"$float\":\"12345678.0\"},{\"$fraction\":[\"22222\",\"7\"]},"
             "{\"$date\":\"2024-02-29T12:00:00.000Z\"},{\"$sym\":\"long_symbol\"},"
             "{\"$map\":[[\"key number one\",{\"$num\":\"NaN\"}]]},"
             "{\"$object\":{\"$num\":\"plain object text\"}}]}\n");
  const std::optional<RecordedValues> values = read_recorded_values(scratch.path());
  ASSERT_TRUE(values);
  EXPECT_EQ(values->strings,
            (std::set<std::string, std::less<>>{"north-east corner", "Thing(size=3, name='x')",
                                                "2024-02-29T12:00:00.000Z", "long_symbol",
                                                "key number one", "plain object text"}));
  // The two long integers are beyond what a double holds exactly; they are found because the
  // recorded text and the literal here round to the same double.
  for (const double number :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 0.0,
        31415.9, 123456789012345678901.0, -98765432109876543210.0, 12345678.0, 22222.0, 7.0})
    EXPECT_TRUE(values->has_number(number)) << number;
  EXPECT_FALSE(values->has_number(55357.0));
}

TEST(RecordedNumbers, SignificantDigitsAndCommonConstants) {
  // Only zeros at the ends are dropped, wherever the point stands: "0.00012345" gives the digits
  // 000012345, hence 5. In "-3.14159e10" the exponent is cut off first, which leaves 314159, hence
  // 6.
  const std::pair<const char*, size_t> digits[] = {
      {"12345", 5},       {"0.00012345", 5}, {"1234500", 5}, {"100000", 1},
      {"-3.14159e10", 6}, {"0.0", 0},        {"1000", 1},    {"", 0}};
  for (const auto& [text, want] : digits)
    EXPECT_EQ(significant_digits(text), want) << text;

  // 65535 and 65537 lie one off 2^16, and 0 is common because 0 + 1 is a power of two. The last
  // number is the largest a 128-bit integer holds; adding one would wrap to 0, so it is compared
  // directly.
  for (const char* common : {"65536", "65535", "65537", "1000000", "-1024", "0", "3", "257",
                             "1.7976931348623157e308", "2.220446049250313e-16", "3.4028235e38",
                             "1.1754943508222875e-38", "340282366920938463463374607431768211455"})
    EXPECT_TRUE(is_common_constant(common)) << common;
  // 86400 without its final zeros is 864, neither 1 nor close to a power of two. The last number
  // is one more than 128 bits hold, so reading it stops and it is not common.
  for (const char* telling : {"12345", "86400", "3.14159", "1e300", "", "-", "+", "+5", "abc",
                              "340282366920938463463374607431768211456"})
    EXPECT_FALSE(is_common_constant(telling)) << telling;
}

}  // namespace
}  // namespace zelvane::gate
