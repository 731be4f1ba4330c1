/*
 * Feeds short Rust snippets to `scan_port_markers` and compares the masked code, literal texts and
 * marker lines with hand-written results. Most checks run without test-item removal, so they see
 * the scanner alone; one compares both modes on the same text. Broken input is covered last, where
 * finishing at all is the main point.
 */
#include "recording/source_scan.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zelvane::recording {
namespace {

// Drops the line numbers, so the tables can list texts alone; lines have their own test.
std::vector<std::string> texts(const std::vector<SourceLiteral>& literals) {
  std::vector<std::string> out;
  for (const SourceLiteral& literal : literals)
    out.push_back(literal.text);
  return out;
}

using Lines = std::set<std::uint32_t>;

TEST(ScanPortMarkers, MasksCommentsAndLiteralsKeepingLines) {
  struct Case {
    std::string text;
    std::string code;
    std::vector<std::string> strings;
  };
  // In the escape case `\x41` gives A, `1_F600` one emoji, `\q` its own letter, and the surrogate
  // `D800` nothing. In the `bar"y"` case the `r` belongs to an identifier, so `bar` stays in the
  // code and a plain string follows.
  const Case cases[] = {
      {"let s = \"a // b\";", "let s = \"\";", {"a // b"}},
      {"/* a /* b */ c */ d", "  d", {}},
      {"x /* open\nnever\nclosed", "x  \n\n", {}},
      {"let s = \"one\ntwo\nthree\";\nnext", "let s = \"\"\n\n;\nnext", {"one\ntwo\nthree"}},
      {"let r = r#\"say \"hi\" now\"#;", "let r = \"\";", {"say \"hi\" now"}},
      {"let b = br\"a\\n\";", "let b = \"\";", {"a\\n"}},
      {"let e = \"\\x41\\u{1_F600}\\q\\u{D800}\";", "let e = \"\";", {"A\U0001F600q"}},
      {"let c = \"a\\\n     b\";", "let c = \"\"\n;", {"ab"}},
      {"let t = b\"xy\" ; let u = c\"z\";", "let t = \"\" ; let u = \"\";", {"xy", "z"}},
      {"br#\"x\"#; bar\"y\"", "\"\"; bar\"\"", {"x", "y"}},
      {"let c = 'a'; let d = '\\n'; let q = '\\'';", "let c = ' '; let d = ' '; let q = ' ';", {}},
      {"fn f<'a>(x: &'a str) -> &'static str {}", "fn f<'a>(x: &'a str) -> &'static str {}", {}},
      {"let u = '\\u{1F600}';", "let u = ' ';", {}},
  };
  for (const Case& c : cases) {
    const ScannedSource scan = scan_port_markers(c.text, false);
    EXPECT_EQ(scan.code, c.code) << c.text;
    EXPECT_EQ(texts(scan.strings), c.strings) << c.text;
    // Checked apart from the exact code, because line numbers taken from the masked code depend on
    // it.
    EXPECT_EQ(std::count(scan.code.begin(), scan.code.end(), '\n'),
              std::count(c.text.begin(), c.text.end(), '\n'))
        << c.text;
  }
}

TEST(ScanPortMarkers, StringLinesAreThoseOfTheirOpeningQuote) {
  const ScannedSource scan = scan_port_markers("a\nlet s = \"x\ny\nz\";\nlet t = \"w\";\n", false);
  ASSERT_EQ(scan.strings.size(), 2U);
  EXPECT_EQ(scan.strings[0].line, 2U);
  EXPECT_EQ(scan.strings[1].line, 5U);
}

TEST(ScanPortMarkers, NormalizesNumbersWithTheirSign) {
  struct Case {
    std::string text;
    std::vector<std::string> numbers;
  };
  // Pairs worth keeping together: `a -1` is a subtraction and `(-1)` a sign; `t.0` is a field and
  // `0..10` a range. The 32-digit hex value is the largest that fits in 128 bits, while the
  // 34-digit one and the bare `0x` yield no number. An accented letter before a digit makes it
  // part of an identifier.
  const Case cases[] = {
      {"x = -0x1F;", {"-31"}},
      {"a -1", {"1"}},
      {"(-1)", {"-1"}},
      {"arr[0] - 1", {"0", "1"}},
      {"s.len() - 5", {"5"}},
      {"f(\n  -  5)", {"-5"}},
      {"x = -\n 5", {"5"}},
      {"-7", {"-7"}},
      {"1..=10", {"1", "10"}},
      {"0..10", {"0", "10"}},
      {"t.0 + pair.1", {}},
      {"2.5f32", {"2.5"}},
      {"1.max(2)", {"1", "2"}},
      {"1_000u32 + 0b1010 + 0o17 + 0xFFu8", {"1000", "10", "15", "255"}},
      {"-2.5e-3 + 1E5 + 3.141_592_65_f64", {"-2.5e-3", "1E5", "3.14159265"}},
      {"0x + 0xffffffffffffffffffffffffffffffffff", {}},
      {"0xffffffffffffffffffffffffffffffff", {"340282366920938463463374607431768211455"}},
      {"x1 + y_2 + \u00e92", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(scan_port_markers(c.text, false).numbers), c.numbers) << c.text;
  }
}

TEST(ScanPortMarkers, SortsMarkerLinesByWhetherTheyGiveAReason) {
  const ScannedSource scan = scan_port_markers(
      "a // recorded-literal: the date format of the library\n"
      "b // recorded-literal:\n"
      "c // recorded-literal: --\n"
      "d // recorded-literal: ok\n"
      "e // INFALLIBLE: ok!\n"
      "f // INFALLIBLE: len>0\n"
      "/* recorded-literal: inside a block */\n"
      "/// INFALLIBLE: doc comments count recorded-literal: too\n"
      "let s = \"// INFALLIBLE: in a string\";\n",
      false);
  EXPECT_EQ(scan.recorded_literal_lines, (Lines{1, 8}));
  EXPECT_EQ(scan.unreasoned_recorded_literal_lines, (Lines{2, 3, 4}));
  EXPECT_EQ(scan.infallible_lines, (Lines{6, 8}));
  EXPECT_EQ(scan.unreasoned_infallible_lines, (Lines{5}));
}

TEST(ScanPortMarkers, TestItemsAreBlankedOnlyWhenAsked) {
  const std::string text =
      "pub fn f() -> u32 { 12345 }\n"
      "#[cfg(test)]\n"
      "mod tests {\n"
      "    #[test]\n"
      "    fn t() { assert_eq!(f(), 54321, \"msg\"); } // INFALLIBLE: a test helper\n"
      "}\n"
      "#[cfg(test)] use super::*;\n"
      "#[cfg(not(test))] const A: &str = \"kept\";\n"
      "// #[test] in a comment\n"
      "#[test]\n"
      "#[ignore = \"slow\"]\n"
      "fn g() { let _ = [1, 2]; }\n"
      "fn after() -> u32 { 99999 }\n";
  const ScannedSource kept = scan_port_markers(text, false);
  EXPECT_EQ(texts(kept.strings), (std::vector<std::string>{"msg", "kept", "slow"}));
  EXPECT_EQ(kept.infallible_lines, (Lines{5}));

  const ScannedSource skipped = scan_port_markers(text, true);
  EXPECT_EQ(skipped.code,
            "pub fn f() -> u32 { 12345 }\n\n\n\n\n\n\n"
            "#[cfg(not(test))] const A: &str = \"\";\n\n\n\n\n"
            "fn after() -> u32 { 99999 }\n");
  EXPECT_EQ(texts(skipped.strings), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(texts(skipped.numbers), (std::vector<std::string>{"12345", "99999"}));
  EXPECT_TRUE(skipped.infallible_lines.empty());
}

TEST(ScanPortMarkers, AnyTextGivesAResult) {
  // Each input breaks off inside a token or an item, or is not valid UTF-8. None holds a line
  // break.
  for (const std::string text : {"\"", "'", "'\\", "r#\"", "0x", "\"\\", "\"\\u{", "\"\\x4", "/*",
                                 "#[test]", "#[cfg(test)] fn f() {", "\xff\xfe'\xff'"}) {
    const ScannedSource scan = scan_port_markers(text, true);
    EXPECT_LE(std::count(scan.code.begin(), scan.code.end(), '\n'), 1) << text;
  }
}

}  // namespace
}  // namespace zelvane::recording
