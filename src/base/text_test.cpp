/*
 * Checks the text routines where bytes, characters and glyphs part ways: letters that change
 * length with case, white space of several bytes, and ill-formed UTF-8. Larger sets of inputs
 * stand in local tables of an input and its wanted results, and a loop runs the routines over the
 * rows, streaming a value that tells which row failed. Smaller sets are plain expectations. The
 * tests share no state, so they can run alone or in any order.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

// The table has no column for is_alphanumeric, whose wanted value is worked out as alphabetic or
// numeric. The two classes may overlap: U+216B is true in both.
TEST(Text, CharacterClasses) {
  struct Case {
    char32_t c;
    bool alphabetic;
    bool numeric;
    bool whitespace;
  };
  // U+000B and U+001C are both ASCII control characters, yet only the first has the White_Space
  // property, so a test for "any control character" would fail here.
  const Case cases[] = {
      {U'a', true, false, false},       {U'Z', true, false, false},
      {U'\u00E9', true, false, false},                                    // é
      {U'\u00DF', true, false, false},                                    // ß
      {U'\u4E2D', true, false, false},                                    // a CJK ideograph
      {U'7', false, true, false},       {U'\u0663', false, true, false},  // Arabic-Indic three
      {U'\u216B', true, true, false},   // a Roman numeral: letter number, also alphabetic
      {U'\u00BD', false, true, false},  // one half: other number
      {U'_', false, false, false},      {U'-', false, false, false},
      {U' ', false, false, true},       {U'\t', false, false, true},
      {U'\x0B', false, false, true},    {U'\x1C', false, false, false},
      {U'\u0085', false, false, true},   // next line
      {U'\u00A0', false, false, true},   // no-break space
      {U'\u3000', false, false, true},   // ideographic space
      {U'\u200B', false, false, false},  // zero-width space is not white space
  };
  for (const Case& c : cases) {
    // C++20 has no stream output for a char32_t, so the cast gives std::hex an integer to print: a
    // failure on one half shows bd.
    const auto code = static_cast<uint32_t>(c.c);
    EXPECT_EQ(is_alphabetic(c.c), c.alphabetic) << std::hex << code;
    EXPECT_EQ(is_numeric(c.c), c.numeric) << std::hex << code;
    EXPECT_EQ(is_alphanumeric(c.c), c.alphabetic || c.numeric) << std::hex << code;
    EXPECT_EQ(is_whitespace(c.c), c.whitespace) << std::hex << code;
  }
}

// Full mapping can change the number of characters, so a result can't be built by swapping them
// one for one: U+00DF becomes two letters, and so does the ligature U+FB01.
TEST(Text, FullCaseMappingWithoutLocale) {
  EXPECT_EQ(to_upper("\u00DF"), "SS");
  EXPECT_EQ(to_upper("stra\u00DFe"), "STRASSE");
  EXPECT_EQ(to_upper("\uFB01x"), "FIX");          // the fi ligature
  EXPECT_EQ(to_upper("i"), "I");                  // no Turkish dotted I
  EXPECT_EQ(to_upper("\u1FB3"), "\u0391\u0399");  // alpha with ypogegrammeni
  EXPECT_EQ(to_upper("caf\u00E9 42"), "CAF\u00C9 42");
  // The lone byte FF is not a character, so it comes out as U+FFFD, which takes three bytes, while
  // the letter before it is still mapped.
  EXPECT_EQ(to_upper("a\xFF"), "A\uFFFD");
  EXPECT_EQ(to_lower("\u0130"), "i\u0307");  // capital I with dot above
  // The last sigma has a letter before it and none after it, which is the condition for the final
  // form U+03C2.
  EXPECT_EQ(to_lower("\u039F\u0394\u039F\u03A3"), "\u03BF\u03B4\u03BF\u03C2");  // final sigma
  EXPECT_EQ(to_lower("\u03A3"), "\u03C3");  // a lone sigma is not final
  // Here a letter follows the sigma, so it takes the ordinary form U+03C3.
  EXPECT_EQ(to_lower("\u03A3\u0391"), "\u03C3\u03B1");
  EXPECT_EQ(to_lower("HeLLo"), "hello");
  EXPECT_EQ(to_lower(""), "");
}

TEST(Text, TrimUnicodeWhiteSpace) {
  EXPECT_EQ(trim("  a b \n"), "a b");
  EXPECT_EQ(trim("\u3000x\u00A0"), "x");
  // Text made up of white space alone trims to nothing, so the scan has to stop at the far end of
  // the text.
  EXPECT_EQ(trim(" \t\r\n"), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("\u200Bx"), "\u200Bx");
  EXPECT_EQ(trim_start("  a "), "a ");
  EXPECT_EQ(trim_end("  a "), "  a");
}

// Trimming from the end has to find where characters start while walking backwards through UTF-8.
// The rows check that it neither cuts into a letter nor takes broken bytes for white space.
TEST(Text, TrimEndsAtTheLastCharacterThatIsNotWhiteSpace) {
  struct Case {
    std::string_view text;
    std::string_view end;
    std::string_view start;
  };
  // U+3000 is the bytes E3 80 80, so a stray 80 or a cut-short E3 80 looks like part of a space
  // but counts as content. In the row of a whole U+3000 followed by E3 80, trim_end keeps all five
  // bytes, while trim_start drops the first three and leaves E3 80.
  const Case cases[] = {
      {"{\"a\":1}", "{\"a\":1}", "{\"a\":1}"},
      {"x\u3000", "x", "x\u3000"},                        // ideographic space
      {"x\u00A0", "x", "x\u00A0"},                        // no-break space
      {"x \u3000\t\u00A0\r", "x", "x \u3000\t\u00A0\r"},  // ASCII and non-ASCII mixed
      {"\u0085x\u2028", "\u0085x", "x\u2028"},            // next line, line separator
      {"x\u200B", "x\u200B", "x\u200B"},                  // zero-width space is not white
      {"\u00E9\u3000 ", "\u00E9", "\u00E9\u3000 "},       // the tail's last letter is kept
      {"a\u00E9\u3000\u00E9 ", "a\u00E9\u3000\u00E9", "a\u00E9\u3000\u00E9 "},
      {"\u3000\u00A0 ", "", ""},
      {"x\x80", "x\x80", "x\x80"},                // a stray continuation byte
      {"x\xE3\x80 ", "x\xE3\x80", "x\xE3\x80 "},  // U+3000 cut short
      {"x\xE3\x80\u3000", "x\xE3\x80", "x\xE3\x80\u3000"},
      {"\xE3\x80\x80\xE3\x80", "\xE3\x80\x80\xE3\x80", "\xE3\x80"},
      {"\xFF\u3000", "\xFF", "\xFF\u3000"},
      {"\n", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // PrintToString writes unprintable bytes as escapes, so a failure on ill-formed text can still
    // be read.
    EXPECT_EQ(trim_end(c.text), c.end) << testing::PrintToString(c.text);
    EXPECT_EQ(trim_start(c.text), c.start) << testing::PrintToString(c.text);
  }
}

TEST(Text, CountAndPadByCharacter) {
  EXPECT_EQ(char_count(""), 0u);
  EXPECT_EQ(char_count("abc"), 3u);
  EXPECT_EQ(char_count("\u00E9"), 1u);
  EXPECT_EQ(char_count("\U0001F600"), 1u);
  // A letter and its combining accent show as one glyph but are two scalar values, and scalar
  // values are what is counted.
  EXPECT_EQ(char_count("e\u0301"), 2u);
  EXPECT_EQ(char_count("a\xE2\x82z"), 3u);  // a truncated sequence counts once

  // The letter is two bytes but one character, so reaching width 3 takes two spaces; padding by
  // bytes would add just one.
  EXPECT_EQ(pad_right("\u00E9", 3), "\u00E9  ");
  EXPECT_EQ(pad_left("ab", 5), "   ab");
  // Text already wider than the width comes back whole: padding never cuts.
  EXPECT_EQ(pad_right("abcdef", 3), "abcdef");
  EXPECT_EQ(pad_left("abcdef", 3), "abcdef");
}

TEST(Text, DebugQuoteAsRust) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b", R"("a\"b")"},
      {"it's", R"("it's")"},
      {"back\\slash", R"("back\\slash")"},
      {"tab\there\r\n", R"("tab\there\r\n")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {"\x01\x1B\x7F", R"("\u{1}\u{1b}\u{7f}")"},
      {"caf\u00E9 \U0001F600", "\"caf\u00E9 \U0001F600\""},
      {"\u00A0", R"("\u{a0}")"},  // a space separator other than the space
      {"\u0085", R"("\u{85}")"},  // a C1 control
      {"\u200B\u200D\uFEFF", R"("\u{200b}\u{200d}\u{feff}")"},  // format characters
      {"\u2028", R"("\u{2028}")"},
      {"\uE000", R"("\u{e000}")"},        // private use
      {"\U0010FFFF", R"("\u{10ffff}")"},  // unassigned
      {"e\u0301", R"("e\u{301}")"},       // grapheme extenders are escaped anywhere
      {"\u0301x", R"("\u{301}x")"},
      {"\u2764\uFE0F", "\"\u2764\\u{fe0f}\""},
      {"a\xFF", "\"a\uFFFD\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(debug_quote(c.text), c.want) << c.want;
}

// Zero takes the plural form. Both names are checked with the same counts of one and zero, so a
// change to one alone shows up.
TEST(Text, CountPhrases) {
  EXPECT_EQ(plural(1, "case"), "1 case");
  EXPECT_EQ(plural(0, "case"), "0 cases");
  EXPECT_EQ(plural(3, "rule"), "3 rules");
  EXPECT_EQ(count_noun(1, "case"), "1 case");
  EXPECT_EQ(count_noun(0, "case"), "0 cases");
}

}  // namespace
}  // namespace zelvane

namespace zelvane {
namespace {

TEST(Text, TrimCharsAndWords) {
  // The characters form a set, not a sequence: both kinds of quote come off each end in whatever
  // order they stand, while the one between x and y stays.
  EXPECT_EQ(trim_chars("'\"x'y\"'", "'\""), "x'y");
  EXPECT_EQ(trim_chars("''", "'"), "");
  EXPECT_EQ(split_whitespace("  a\tb\u3000c \n"), (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_TRUE(split_whitespace(" \n ").empty());
}

// The ASCII trims keep what the Unicode one drops: no-break and ideographic spaces, and (for the
// line trim) form feeds and vertical tabs.
TEST(Text, AsciiTrimsKeepOtherWhiteSpace) {
  struct Case {
    std::string_view text;
    std::string_view ascii;
    std::string_view ascii_start;
    std::string_view line;
  };
  // In the third row the line trim removes nothing: a form feed stands at each end and stops it at
  // once, so the spaces further in are never reached.
  const Case cases[] = {
      {"", "", "", ""},
      {" \t\r\n", "", "", ""},
      {"\f\v x \v\f", "x", "x \v\f", "\f\v x \v\f"},
      {"\u00a0x\u3000", "\u00a0x\u3000", "\u00a0x\u3000", "\u00a0x\u3000"},
      {"\r\n a b\t\n", "a b", "a b\t\n", "a b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_ascii(c.text), c.ascii) << c.text;
    EXPECT_EQ(trim_ascii_start(c.text), c.ascii_start) << c.text;
    EXPECT_EQ(trim_line_blanks(c.text), c.line) << c.text;
  }
}

TEST(Text, ReplaceAllNeverSearchesItsOwnReplacements) {
  // Each replacement contains the searched text, so searching it again would never finish. Three
  // matches of one letter give six letters.
  EXPECT_EQ(replace_all("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(replace_all("a::b::", "::", "_"), "a_b_");
  EXPECT_EQ(replace_all("abc", "x", "y"), "abc");
  // An empty pattern would match at every position, so it is taken as nothing to replace.
  EXPECT_EQ(replace_all("abc", "", "y"), "abc");
  EXPECT_EQ(replace_all("", "a", "b"), "");
}

TEST(Text, SplitOutsideBrackets) {
  struct Case {
    std::string_view text;
    std::vector<std::string> want;
  };
  // Empty pieces are kept except at the end: "a,,b," gives three pieces, and the empty text gives
  // none. Commas inside Map<...> stand at a depth above zero and don't split; a bracket left open,
  // as in "f(a, b", holds the rest together in the same way.
  const Case cases[] = {
      {"", {}},
      {" a , b ", {"a", "b"}},
      {"Map<K, List<V>>, (x, y)", {"Map<K, List<V>>", "(x, y)"}},
      {"a,,b,", {"a", "", "b"}},
      {",a", {"", "a"}},
      // An unmatched closing bracket keeps the rest in one piece.
      {"a>, b, c", {"a>, b, c"}},
      {"f(a, b", {"f(a, b"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(split_outside_brackets(c.text, ',', "(<", ")>"), c.want) << c.text;
  // The separator and the brackets come from the arguments: the first bar is outside the brackets
  // and splits, the second is inside and stays.
  EXPECT_EQ(split_outside_brackets("int | list[int | str]", '|', "[", "]"),
            (std::vector<std::string>{"int", "list[int | str]"}));
}

TEST(Text, JoinKeepsEmptyItems) {
  const std::vector<std::string> words = {"a", "", "b"};
  EXPECT_EQ(join(words, ", "), "a, , b");
  // The empty vector names its element type, which picks the overload for std::string; the vectors
  // of string_view below go through the other one.
  EXPECT_EQ(join(std::vector<std::string>{}, ", "), "");
  const std::vector<std::string_view> one = {"x"};
  EXPECT_EQ(join(one, "/"), "x");
  // A separator is due before every item but the first, even when the output is still empty;
  // testing for empty output instead would lose this slash.
  const std::vector<std::string_view> leading_empty = {"", "y"};
  EXPECT_EQ(join(leading_empty, "/"), "/y");
}

}  // namespace
}  // namespace zelvane
