#include "cli/values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zelvane::cli {
namespace {

template <typename T>
std::string refusal(const Converted<T>& converted) {
  const auto* reason = std::get_if<std::string>(&converted);
  return reason != nullptr ? *reason : "(accepted)";
}

TEST(Values, UnsignedNumbersReadAsDecimalDigits) {
  EXPECT_EQ(std::get<uint64_t>(parse_unsigned("0")), 0u);
  EXPECT_EQ(std::get<uint64_t>(parse_unsigned("+3")), 3u);
  EXPECT_EQ(std::get<uint64_t>(parse_unsigned("18446744073709551615")), UINT64_MAX);
  EXPECT_EQ(std::get<uint64_t>(parse_unsigned("4294967295", UINT32_MAX)), UINT32_MAX);
  EXPECT_EQ(refusal(parse_unsigned("")), "cannot parse integer from empty string");
  for (const char* bad : {"-3", "+", "++3", " 3", "3 ", "0x10", "1e3", "1.0"})
    EXPECT_EQ(refusal(parse_unsigned(bad)), "invalid digit found in string") << bad;
  EXPECT_EQ(refusal(parse_unsigned("18446744073709551616")),
            "number too large to fit in target type");
  EXPECT_EQ(refusal(parse_unsigned("4294967296", UINT32_MAX)),
            "4294967296 is not in 0..=4294967295");
  EXPECT_EQ(refusal(parse_unsigned("99999999999999999999", UINT16_MAX)),
            "99999999999999999999 is not in 0..=65535");
}

TEST(Values, FloatsReadTheWayTheyAreWritten) {
  struct Case {
    const char* text;
    double want;
  };
  const Case cases[] = {
      {"1", 1.0},          {"-0.5", -0.5},        {"+2.5", 2.5}, {"1e-9", 1e-9},
      {"1E3", 1000.0},     {".5", 0.5},           {"5.", 5.0},   {"1e400", HUGE_VAL},
      {"-inf", -HUGE_VAL}, {"Infinity", HUGE_VAL}};
  for (const Case& c : cases)
    EXPECT_EQ(std::get<double>(parse_number(c.text)), c.want) << c.text;
  EXPECT_TRUE(std::isnan(std::get<double>(parse_number("NaN"))));
  EXPECT_EQ(refusal(parse_number("")), "cannot parse float from empty string");
  for (const char* bad : {"abc", "1e", ".", "0x1p3", "1,5", " 1", "--1", "1e+"})
    EXPECT_EQ(refusal(parse_number(bad)), "invalid float literal") << bad;
}

TEST(Values, NegativeNumbersAreValuesNotOptions) {
  for (const char* yes : {"-0.5", "-1", "-1e-9", "-.5"})
    EXPECT_TRUE(is_negative_number(yes)) << yes;
  for (const char* no : {"-", "-x", "--1", "-1x", "1", "-inf"})
    EXPECT_FALSE(is_negative_number(no)) << no;
}

TEST(Values, PathsAreMadeAbsoluteWithoutTouchingTheDisk) {
  const std::filesystem::path cwd = std::filesystem::current_path();
  const auto absolute = [](std::string_view text) {
    return std::get<std::filesystem::path>(make_absolute(text));
  };
  EXPECT_EQ(absolute("."), cwd);
  EXPECT_EQ(absolute("./a//b/./c"), cwd / "a/b/c");
  EXPECT_EQ(absolute("sub/../x"), cwd / "sub/../x");
  EXPECT_EQ(absolute("/no/such/place"), "/no/such/place");
  EXPECT_EQ(absolute("dir/"), (cwd / "dir/"));
  EXPECT_EQ(refusal(make_absolute("")), "cannot make an empty path absolute");
}

}  // namespace
}  // namespace zelvane::cli
