/*
 * Pins the kind and position reported for a differing channel, from line-level changes down to
 * columns, offsets and JSON paths. Cases run through one helper with default rules and text input,
 * so a binary result comes from the bytes themselves and not from the flag.
 */
#include "app_compare/locate.h"

#include <gtest/gtest.h>

#include <string_view>

namespace zelvane::app_record {
namespace {

diffing::At locate(std::string_view expected, std::string_view actual, bool unordered = false,
                   bool wild = true) {
  return locate_channel_difference(CompareRules{}, expected, actual, false, unordered, wild);
}

TEST(LocateChannelDifference, KindsAndLines) {
  struct Case {
    std::string_view name;
    std::string_view expected;
    std::string_view actual;
    bool unordered;
    std::string_view kind;
    std::uint64_t line;
  };
  const Case cases[] = {
      {"added", "a\nc\n", "a\nb\nc\n", false, "lines added", 2},
      {"missing", "a\nb\nc\n", "a\nc\n", false, "lines missing", 2},
      {"trailing newline", "a\n", "a", false, "trailing newline", 1},
      {"empty against a line break", "", "\n", false, "lines added", 1},
      // Sorted first, so the line counts in the sorted list.
      {"unordered", "z\na\nm\n", "a\nb\nz\n", true, "text", 2},
  };
  for (const Case& c : cases) {
    const diffing::At at = locate(c.expected, c.actual, c.unordered);
    EXPECT_EQ(at.kind, c.kind) << c.name;
    EXPECT_EQ(at.line, c.line) << c.name;
    // The cases are plain ASCII, so byte sizes equal the character counts that are reported.
    EXPECT_EQ(at.expected_len, c.expected.size()) << c.name;
    EXPECT_EQ(at.actual_len, c.actual.size()) << c.name;
  }
}

TEST(LocateChannelDifference, TextPositionWithinALine) {
  // "a" and its line break come before the change, hence offset 2, while the column starts again
  // at 1.
  const diffing::At at = locate("a\nb\nc\n", "a\nB\nc\n");
  EXPECT_EQ(at.kind, "text");
  EXPECT_EQ(at.line, 2u);
  EXPECT_EQ(at.column, 1u);
  ASSERT_TRUE(at.offset);
  EXPECT_EQ(at.offset->char_, 2u);
  EXPECT_EQ(at.offset->byte, 2u);
  EXPECT_TRUE(at.context);
  EXPECT_EQ(at.channel, "");

  // Offsets count characters and bytes of the lines before.
  const diffing::At wide = locate("é\nxyz\n", "é\nxYz\n");
  EXPECT_EQ(wide.column, 2u);
  EXPECT_EQ(wide.offset->char_, 3u);
  EXPECT_EQ(wide.offset->byte, 4u);

  // Located from the literal start of the expected line.
  const diffing::At wild = locate("x\n[..]tail\n", "x\nsomething\n");
  EXPECT_EQ(wild.kind, "text");
  EXPECT_EQ(wild.column, 1u);
  EXPECT_EQ(wild.offset->char_, 2u);
  EXPECT_EQ(wild.context->expected.find("tail"), std::string::npos);

  // Protected wildcards are shown as written.
  const diffing::At literal = locate("took [..] ms\n", "took [..] s\n", false, false);
  EXPECT_EQ(literal.column, 9u);
  EXPECT_EQ(literal.context->expected, "took [..] \u27e8m\u27e9s");
}

TEST(LocateChannelDifference, BinaryAndJson) {
  // The literals are split after "\xff" because a hex escape takes in every hex digit that
  // follows, and the digits would become part of it. The lengths are 1 + 9 and 1 + 11 bytes.
  const diffing::At binary = locate(
      "\xff"
      "123456789",
      "\xff"
      "12345678901");
  EXPECT_EQ(binary.kind, "binary");
  EXPECT_EQ(binary.expected_len, 10u);
  EXPECT_EQ(binary.actual_len, 12u);
  EXPECT_FALSE(binary.line);

  // Both sides parse as objects, so the position is a path and the line stays unset.
  const diffing::At json =
      locate("{\"a\": 1, \"b\": {\"c\": 2}}\n", "{\"a\": 1, \"b\": {\"c\": 3}}\n");
  EXPECT_EQ(json.path, "$.b.c");
  EXPECT_FALSE(json.line);
}

}  // namespace
}  // namespace zelvane::app_record
