/*
 * Checks the ASCII helpers at the edges of their ranges: the bytes next to the letters and digits,
 * empty text, an embedded NUL and non-ASCII bytes.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zelvane {
namespace {

// Only the 26 ASCII letters change case; other bytes, UTF-8 included, pass through.
TEST(Ascii, CaseMappingTouchesOnlyAsciiLetters) {
  struct Case {
    std::string_view text;
    std::string_view lower;
    std::string_view upper;
  };
  // '@', '[', '`' and '{' sit directly beside the letter ranges, so a bound that is off by one
  // shows up. The explicit length 3 keeps the NUL and the letter after it in the view; a plain
  // literal would end at the NUL.
  const Case cases[] = {
      {"", "", ""},
      {"Content-Type", "content-type", "CONTENT-TYPE"},
      {"@[`{09_", "@[`{09_", "@[`{09_"},
      {"Ärger ß", "Ärger ß", "ÄRGER ß"},
      {std::string_view("A\0z", 3), std::string_view("a\0z", 3), std::string_view("A\0Z", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_lower(c.text), c.lower) << c.text;
    EXPECT_EQ(ascii_upper(c.text), c.upper) << c.text;
  }
}

TEST(Ascii, ComparisonsIgnoreOnlyAsciiCase) {
  EXPECT_TRUE(ascii_iequals("HOST", "host"));
  EXPECT_TRUE(ascii_iequals("", ""));
  EXPECT_FALSE(ascii_iequals("host", "hosts"));
  EXPECT_FALSE(ascii_iequals("@", "`"));  // differ by 0x20 but are not letters
  EXPECT_FALSE(ascii_iequals("Ä", "ä"));
  EXPECT_TRUE(ascii_istarts_with("Microsoft.SourceLink.GitHub", "microsoft.sourcelink."));
  EXPECT_TRUE(ascii_istarts_with("abc", ""));
  EXPECT_FALSE(ascii_istarts_with("ab", "abc"));
}

TEST(Ascii, HexDigits) {
  struct Case {
    char c;
    int value;
  };
  // '/', ':', '@' and '`' border the digit and letter ranges; 0xe0 is negative where char is
  // signed.
  const Case cases[] = {{'0', 0},   {'9', 9},
                        {'a', 10},  {'f', 15},
                        {'A', 10},  {'F', 15},
                        {'g', -1},  {'G', -1},
                        {'/', -1},  {':', -1},
                        {'@', -1},  {'`', -1},
                        {'\0', -1}, {static_cast<char>(0xe0), -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(hex_value(c.c), c.value) << static_cast<int>(c.c);
    // Ties the two functions together: a byte is a hex digit exactly when its value is not -1.
    EXPECT_EQ(is_hex_digit(c.c), c.value >= 0) << static_cast<int>(c.c);
  }
}

}  // namespace
}  // namespace zelvane
