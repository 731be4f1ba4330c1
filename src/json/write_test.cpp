/*
 * Compares the writer's output with exact expected strings. The float and string cases run from
 * tables, and each case goes both through the direct function and through to_string, so that the
 * direct call and the route by way of a Value have to agree. The remaining tests cover integer
 * limits, the two layouts and appending to a string that already has text.
 */
#include "json/write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace zelvane::json {
namespace {

TEST(JsonWrite, FloatsAsTheRustJsonLibraryPrintsThem) {
  struct Case {
    double x;
    const char* want;
  };
  // The rows sit on both sides of each change of form, such as 1e15 and 1e16, or 1e-5 and 9.99e-6.
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal itself is already
  // 9007199254740992.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-1.0, "-1.0"},
      {0.5, "0.5"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {3.1, "3.1"},
      {100.0, "100.0"},
      {123.456, "123.456"},
      {2.718281828459045, "2.718281828459045"},
      // Whole numbers below 1e16 are written out in full, from 1e16 up with an exponent.
      {1e15, "1000000000000000.0"},
      {1234000000000000.0, "1234000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e16, "1e16"},
      {1.234e16, "1.234e16"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {1e21, "1e21"},
      {1e100, "1e100"},
      {1.5e300, "1.5e300"},
      {1.1e128, "1.1e128"},
      // Small numbers are decimals from 1e-5 up, below it with an exponent.
      {0.001234, "0.001234"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {9.99e-6, "9.99e-6"},
      {1e-6, "1e-6"},
      {1e-9, "1e-9"},
      {1.1e-64, "1.1e-64"},
      {std::numeric_limits<double>::epsilon(), "2.220446049250313e-16"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {-std::numeric_limits<double>::max(), "-1.7976931348623157e308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {5e-324, "5e-324"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    std::string text;
    append_float(text, c.x);
    EXPECT_EQ(text, c.want);
    EXPECT_EQ(to_string(Value(c.x)), c.want);
  }
}

TEST(JsonWrite, Integers) {
  EXPECT_EQ(to_string(Value(0)), "0");
  EXPECT_EQ(to_string(Value(-42)), "-42");
  EXPECT_EQ(to_string(Value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  // This number is above the largest signed 64-bit integer, so it comes out right only if it is
  // kept and printed as unsigned.
  EXPECT_EQ(to_string(Value(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
}

TEST(JsonWrite, StringEscapes) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  using namespace std::string_view_literals;
  // The sv suffix keeps the text that starts with a zero byte; built from a plain pointer, the
  // view would end there and be empty. The split literals stop "b" from being read as another hex
  // digit of the escape before it. The last row checks that a line break after an ill-formed byte
  // is still escaped.
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {"\0\x01\x1f"sv, R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"é€😀", "\"é€😀\""},
      {"line\u2028separator", "\"line\u2028separator\""},
      // Bytes that are not UTF-8 become U+FFFD, one per ill-formed sequence.
      {"a\xff"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},
      {"\xC3\xA9\xC3\n", "\"\xC3\xA9\xEF\xBF\xBD\\n\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote(c.text), c.want) << c.text;
    EXPECT_EQ(to_string(Value(c.text)), c.want);
  }
}

TEST(JsonWrite, CompactAndPrettyLayouts) {
  const Value value = Object{
      {"a", Array{}},
      {"b", Object{}},
      {"c", Array{1, Object{{"d", nullptr}}, Array{Array{}}}},
      {"e", "x"},
      {"f", Object{{"g", true}, {"h", 2.5}}},
  };
  EXPECT_EQ(to_string(value),
            R"({"a":[],"b":{},"c":[1,{"d":null},[[]]],"e":"x","f":{"g":true,"h":2.5}})");
  // The blanks inside the raw string are part of the expected text, so reindenting it breaks the
  // test.
  EXPECT_EQ(to_pretty_string(value), R"({
  "a": [],
  "b": {},
  "c": [
    1,
    {
      "d": null
    },
    [
      []
    ]
  ],
  "e": "x",
  "f": {
    "g": true,
    "h": 2.5
  }
})");
  EXPECT_EQ(to_pretty_string(Array{}), "[]");
  EXPECT_EQ(to_pretty_string(Object{}), "{}");
  EXPECT_EQ(to_pretty_string(Value("s")), R"("s")");
  EXPECT_EQ(to_pretty_string(Array{false}), "[\n  false\n]");
}

TEST(JsonWrite, AppendsToExistingText) {
  std::string out = "prefix ";
  append_json(out, Object{{"k", Array{1, 2}}});
  // The depth defaults to 0, so the closing bracket lands in the first column whatever text stands
  // before the array.
  append_json(out, Array{1}, Layout::Pretty);
  EXPECT_EQ(out, "prefix {\"k\":[1,2]}[\n  1\n]");
}

}  // namespace
}  // namespace zelvane::json
