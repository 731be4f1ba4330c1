/*
 * Pins down how command line text becomes numbers and paths, and the exact wording of the
 * refusals. The cases feed literal text to the converters and compare the value or the reason held
 * in the result; the path cases also depend on the current folder of the process.
 */
#include "cli/values.h"

#include <gtest/gtest.h>

namespace zelvane::cli {
namespace {

// An accepted value yields "(accepted)", so an unexpected success shows up as a text mismatch.
template <typename T>
std::string refusal(const Converted<T>& converted) {
  const auto* reason = std::get_if<std::string>(&converted);
  return reason != nullptr ? *reason : "(accepted)";
}

TEST(Values, NumbersWithTheirRefusals) {
  EXPECT_EQ(std::get<uint64_t>(parse_unsigned("+3")), 3u);
  EXPECT_EQ(std::get<uint64_t>(parse_unsigned("4294967295", UINT32_MAX)), UINT32_MAX);
  EXPECT_EQ(refusal(parse_unsigned("-3")), "invalid digit found in string");
  // This is 2^64, one past UINT64_MAX, so it gets the overflow message, not the range message that
  // 4294967296 gets below.
  EXPECT_EQ(refusal(parse_unsigned("18446744073709551616")),
            "number too large to fit in target type");
  EXPECT_EQ(refusal(parse_unsigned("4294967296", UINT32_MAX)),
            "4294967296 is not in 0..=4294967295");
  EXPECT_EQ(refusal(parse_unsigned("65536", UINT16_MAX)), "65536 is not in 0..=65535");
  EXPECT_EQ(std::get<double>(parse_number("-0.5")), -0.5);
  EXPECT_EQ(std::get<double>(parse_number("1e-9")), 1e-9);
  EXPECT_EQ(refusal(parse_number("abc")), "invalid float literal");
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
  // The trailing slash counts: path equality compares elements, and "dir/" ends in an empty one.
  EXPECT_EQ(absolute("dir/"), (cwd / "dir/"));
  EXPECT_EQ(refusal(make_absolute("")), "cannot make an empty path absolute");
}

}  // namespace
}  // namespace zelvane::cli
