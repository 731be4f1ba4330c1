/*
 * Checks the name helpers with tables of inputs and expected texts, plus direct checks for the
 * functions that take more than one argument. The inputs mix ASCII with longer UTF-8 characters,
 * so counting bytes instead of characters would show.
 */
#include "base/names.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

struct Case {
  std::string_view input;
  std::string_view want;
};

// In "9lives" the digit uses up the pending upper-casing, so the "l" stays small; a run of
// separators, as in "a__b", counts as one.
TEST(Names, PascalCase) {
  const Case cases[] = {
      {"my-func_name", "MyFuncName"},
      {"JSONValue", "JSONValue"},
      {"a__b", "AB"},
      {"9lives", "9lives"},
      {"straße-ß", "StraßeSS"},
      {"_x", "X"},
      {"", ""},
      {"-", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pascal_case(c.input), c.want) << c.input;
}

TEST(Names, IdentifierAndParameterNames) {
  const Case identifiers[] = {
      {"name_1(x)", "name_1"}, {"größe+1", "größe"}, {"٣x y", "٣x"}, {"(a)", ""}, {"", ""}};
  for (const Case& c : identifiers)
    EXPECT_EQ(identifier_chars(c.input), c.want) << c.input;
  const Case parameters[] = {{"**argv", "argv"}, {"&mut x", "mut"}, {"*", ""},
                             {"&*p[]", "p"},     {"n", "n"},        {"", ""}};
  for (const Case& c : parameters)
    EXPECT_EQ(name_after_pointer_marks(c.input), c.want) << c.input;
}

TEST(Names, CharacterFilters) {
  EXPECT_EQ(first_chars("héllo", 2), "hé");
  EXPECT_EQ(first_chars("ab", 5), "ab");
  EXPECT_EQ(first_chars("ab", 0), "");
  // U+00A0 and U+2003 are white space outside ASCII.
  EXPECT_EQ(strip_whitespace(" a\tb\n\u00a0c\u2003d "), "abcd");
  EXPECT_EQ(char_filter_to_string(" a\tb c\n"), "a\tbc\n");
  std::string hex = "x";
  // The explicit length keeps the leading zero byte, which would otherwise end the literal; "x"
  // shows that output is appended.
  push_hex_lower(std::string_view("\x00\x0f\xab\xff", 4), hex);
  EXPECT_EQ(hex, "x000fabff");
}

TEST(Names, NpmPackageOfSpecifier) {
  const Case cases[] = {
      {"@scope/pkg/sub", "@scope/pkg"},
      {"lodash/fp", "lodash"},
      {"@scope", "@scope"},
      {"/abs", ""},
      {"react", "react"},
      {"@scope/pkg", "@scope/pkg"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(npm_package_of_specifier(c.input), c.want) << c.input;
}

}  // namespace
}  // namespace zelvane
