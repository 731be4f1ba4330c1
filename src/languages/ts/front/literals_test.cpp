/*
 * Checks which strings and numbers collect_case_literals takes from small JSON texts, and which
 * members it passes over. Each test parses its text through `collect`, which starts from an empty
 * record.
 */
#include "languages/ts/front/literals.h"

#include <gtest/gtest.h>

#include <bit>

#include "json/read.h"

namespace zelvane::ts {
namespace {

RecordedLiterals collect(std::string_view json_text) {
  RecordedLiterals literals;
  collect_case_literals(literals, json::parse(json_text));
  return literals;
}

std::uint64_t bits(double x) {
  return std::bit_cast<std::uint64_t>(x);
}

// Eight "é" take 16 bytes and are kept, while seven take 14 and are not, so bytes do not decide.
// Each surrogate pair is one character, and the escape in "a\nbcdefg" is one line feed, which
// makes eight.
TEST(TsLiterals, StringsByCharacterCount) {
  RecordedLiterals l = collect(
      R"(["1234567", "12345678", "éééééééé", "ééééééé", "\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00\ud83d\ude00", "a\nbcdefg"])");
  EXPECT_EQ(l.strings.size(), 4u);
  EXPECT_TRUE(l.strings.contains("12345678"));
  EXPECT_TRUE(l.strings.contains("a\nbcdefg"));
  EXPECT_FALSE(l.strings.contains("ééééééé"));
  EXPECT_TRUE(l.numbers.empty());
}

// Ten numbers leave five patterns: the spellings of 3 fall together, as do those of zero.
// 9007199254740993 is 2^53 + 1, which no double holds, and 18446744073709551615 rounds up to 2^64.
TEST(TsLiterals, NumbersAsDoubleBits) {
  RecordedLiterals l = collect(
      "[3, 3.0, 3e0, -0, -0.0, 0, 0.0, 9007199254740993, "
      "18446744073709551615, -9223372036854775808, true, null, [], {}]");
  EXPECT_EQ(l.numbers, (std::unordered_set<std::uint64_t>{bits(3.0), 0, bits(9007199254740992.0),
                                                          bits(18446744073709551616.0),
                                                          bits(-9223372036854775808.0)}));
  EXPECT_TRUE(l.strings.empty());
}

// The two names are matched exactly and at any depth, so "Error" and "errors" are walked. The 1
// that remains comes from the long key, not from the nested "error" array.
TEST(TsLiterals, ErrorMembersArePassedOver) {
  RecordedLiterals l = collect(R"({"error": "a long error text", "error_type": {"x": 12345},
    "Error": "walked because of case", "errors": "walked as well!",
    "nested": {"module": "module text", "fn": "function name", "error": [1, "hidden text"]},
    "a very long key that adds nothing": 1})");
  EXPECT_EQ(l.strings, (std::unordered_set<std::string>{"walked because of case", "walked as well!",
                                                        "module text", "function name"}));
  EXPECT_EQ(l.numbers, (std::unordered_set<std::uint64_t>{bits(1.0)}));
}

}  // namespace
}  // namespace zelvane::ts
