/*
 * Checks the blanking of strings and comments and the token-start rule against fixed texts. Each
 * blanking case compares the whole output and its byte length, because callers use offsets into
 * the blanked text.
 */
#include "effects/blank.h"

#include <gtest/gtest.h>

namespace zelvane::effects {
namespace {

struct Case {
  Language language;
  const char* input;
  const char* want;
};

TEST(Blank, StringsAndCommentsKeepLengthAndLines) {
  const Case cases[] = {
      {Language::Go, "a := \"x // y\" // c\nb", "a := \"      \"     \nb"},
      {Language::Go, "// it's\nx", "       \nx"},
      {Language::C, "/* a /* b */ c */", "             c */"},
      {Language::Python, "f'a{x}b' 'a{x}b'", "f' {x} ' '     '"},
      {Language::Python, "f'{{x}}{y}'", "f'     {y}'"},
      {Language::Php, "#[Attr]\n# c\n\"${a} {$b}\"", "#[Attr]\n   \n\"${a} {$b}\""},
      {Language::Ts, "x = a / b / c; return /ab+c/g;", "x = a / b / c; return /    /g;"},
      {Language::Ts, "`a${ f(\"}\") }b`", "` ${ f(\"}\") } `"},
      {Language::Go, "\"open\nx", "\"    \nx"},
      {Language::PowerShell, "\"a\\\" + 1", "\"  \" + 1"},
      {Language::Go, "\"é\"", "\"??\""},
      {Language::Kotlin, "\"${ f(/* } */ 1) }\"", "\"${ f(/* } */ 1) }\""},
      {Language::Python, "'''a\nb'''x", "''' \n '''x"},
  };
  for (const Case& c : cases) {
    std::string got = blank_strings_and_comments(c.language, c.input);
    EXPECT_EQ(got, c.want) << c.input;
    EXPECT_EQ(got.size(), std::string_view(c.input).size());
  }
}

TEST(Blank, TokenStart) {
  EXPECT_TRUE(at_token_start("os.Getenv(", 0, "os.Getenv("));
  for (const char* text :
       {"xos.Getenv(", "1os.Getenv(", "_os.Getenv(", "$os.Getenv(", ".os.Getenv("}) {
    EXPECT_FALSE(at_token_start(text, 1, "os.Getenv(")) << text;
  }
  EXPECT_TRUE(at_token_start(" os.Getenv(", 1, "os.Getenv("));
  // A pattern that opens with `$` or `@` may directly follow a word character, but a dot before it
  // still rules the match out.
  EXPECT_TRUE(at_token_start("x$_ENV", 1, "$_ENV"));
  EXPECT_TRUE(at_token_start("x@a", 1, "@"));
  EXPECT_FALSE(at_token_start(".@a", 1, "@"));
}

}  // namespace
}  // namespace zelvane::effects
