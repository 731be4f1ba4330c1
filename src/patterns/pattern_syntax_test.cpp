#include "patterns/pattern_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/error_text.h"

namespace zelvane::app_record {
namespace {

std::vector<std::string> matches(std::string_view pattern, std::string_view text) {
  std::vector<std::string> found;
  for (const RegexMatch& m : compile_pattern(pattern).find_all(text))
    found.emplace_back(m.text);
  return found;
}

using Texts = std::vector<std::string>;

// The dialect differs from PCRE2 in these places; each row would match differently if the
// pattern were handed to PCRE2 as written.
TEST(PatternSyntax, TranslatesWhatTheDialectMeansDifferently) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    Texts want;
  };
  const Case cases[] = {
      // A repetition of a repetition, not a possessive one.
      {"a*+b", "aab", {"aab"}},
      {"(?:ab)*?c", "ababc", {"ababc"}},
      // `U` swaps greed.
      {"(?U)a+", "aaa", {"a", "a", "a"}},
      {"(?U)a+?", "aaa", {"aaa"}},
      // Verbose mode ignores white space inside classes too.
      {"(?x) [ a b ]+ # comment", "ab ba", {"ab", "ba"}},
      // Nested classes and set operations.
      {"[a-z&&[^aeiou]]+", "hello", {"h", "ll"}},
      {"[0-9--4]+", "1234", {"123"}},
      {"[a-c~~b-d]+", "abcd", {"a", "d"}},
      {"[x[^x-z]]", "xyq", {"x", "q"}},
      {"[^[a]b]+", "abcab", {"c"}},
      // POSIX classes are ASCII only, also under Unicode classes.
      {"[[:alpha:]]+", "aé", {"a"}},
      {"[[:^digit:]]+", "ab12", {"ab"}},
      // `$` ends the text only; under `m` it ends lines.
      {"a$", "a\na", {"a"}},
      {"(?m)^a$", "a\na", {"a", "a"}},
      {"(?mR)^a$", "a\r\na", {"a", "a"}},
      // `.` stops at a line feed unless `s`.
      {".+", "a\nb", {"a", "b"}},
      {"(?s).+", "a\nb", {"a\nb"}},
      // Unicode escapes and classes.
      {"\\u{e9}|\\U0001F600", "é😀", {"é", "😀"}},
      {"\\p{Greek}+", "abγδ", {"γδ"}},
      {"\\pN+", "x٣4", {"٣4"}},
      {"(?-u)\\d+", "٣4", {"4"}},
      {"\\d+", "٣4", {"٣4"}},
      // Word boundaries of one side.
      {"\\<a", "a ba", {"a"}},
      {"a\\b{end}", "a ab", {"a"}},
      // Case-insensitive only inside its group.
      {"(?i:a)a", "AA Aa aA", {"Aa"}},
      // Names with dots and brackets are allowed.
      {"(?P<x.y[0]>a)", "a", {"a"}},
      {"x{2,}", "x xx xxx", {"xx", "xxx"}},
      {"x{,2}y", "xxxy", {"xxy"}},
      {"\\#\\&\\~\\-", "#&~-", {"#&~-"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matches(c.pattern, c.text), c.want) << c.pattern;
}

TEST(PatternSyntax, RefusesWhatTheDialectLacks) {
  struct Case {
    std::string_view pattern;
    std::string_view reason;
  };
  const Case cases[] = {
      {"(?=a)", "look-around, including look-ahead and look-behind, is not supported"},
      {"(?<!a)b", "look-around, including look-ahead and look-behind, is not supported"},
      {"(a)\\1", "backreferences are not supported"},
      {"(a", "unclosed group"},
      {"a)", "unopened group"},
      {"[a", "unclosed character class"},
      {"[]", "unclosed character class"},
      {"[z-a]", "invalid character class range, the start must be <= the end"},
      {"*a", "repetition operator missing expression"},
      {"(?i)*", "repetition operator missing expression"},
      {"a{2,1}", "invalid repetition count range, the start must be <= the end"},
      {"a{x}", "repetition quantifier expects a valid decimal"},
      {"\\e", "unrecognized escape sequence"},
      {"(?q)", "unrecognized flag"},
      {"(?<n>a)(?<n>b)", "duplicate capture group name"},
      {"\\x{110000}", "hexadecimal literal is not a Unicode scalar value"},
      {"a\\", "incomplete escape sequence, reached end of pattern prematurely"},
  };
  for (const Case& c : cases) {
    const std::string error = testing::error_of([&] { parse_pattern(c.pattern); });
    EXPECT_TRUE(error.ends_with(std::string("error: ") + std::string(c.reason)))
        << c.pattern << ": " << error;
  }
  EXPECT_EQ(testing::error_of([] { parse_pattern("ab(c"); }),
            "regex parse error:\n    ab(c\n      ^\nerror: unclosed group");
  // Nesting is bounded, repetitions of repetitions included, so no walk of the tree runs deep.
  for (const std::string& deep :
       {std::string(300, '('), std::string(300, '[') + "a", "a" + std::string(300, '*')}) {
    EXPECT_TRUE(testing::error_of([&] {
                  parse_pattern(deep);
                }).ends_with("nested parentheses/brackets (250)"))
        << deep;
  }
}

TEST(PatternSyntax, LineBreakTestFollowsTheSyntaxTree) {
  struct Case {
    std::string_view pattern;
    bool want;
  };
  const Case cases[] = {
      {"a\\nb", true},
      {"[^a]", true},
      {"(?-u:[\\x00-\\x20])", true},
      {"\\s", true},
      {"(?s:.)", true},
      {"(?:a|\\n)+", true},
      {"\\D", true},
      {"[\\s&&[^ ]]", true},
      {"\\p{Cc}", true},
      {"word", false},
      {".", false},
      {"\\d+", false},
      {"^$", false},
      {"", false},
      {"[^\\n]", false},
      {"(?m)^a$", false},
      {"[\\s--\\n]", false},
      // A pattern that does not parse matches no line break.
      {"(\\n", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pattern_matches_line_break(c.pattern), c.want) << c.pattern;
}

}  // namespace
}  // namespace zelvane::app_record
