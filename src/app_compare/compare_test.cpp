/*
 * Tests the channel comparison mostly through compare_channel_text, first for the bare decision
 * and then for the exact difference text, and the edit script and the wildcard protection on their
 * own. Where only the decision matters, a match is an empty optional and the difference is printed
 * on failure. The exact texts fix context, elision and the trailing newline note, so a change to
 * the rendering shows up here.
 */
#include "app_compare/compare.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace zelvane::app_record {
namespace {

// Builds "line N" for each number in the range, with line number `changed` replaced by
// `changed_at`. The default 0 lies below any range starting at 1, so then nothing is replaced.
std::string lines(int from, int to, std::string_view changed_at = "", int changed = 0) {
  std::string text;
  for (int i = from; i <= to; ++i)
    text += i == changed ? std::string(changed_at) + "\n" : "line " + std::to_string(i) + "\n";
  return text;
}

// Sets only the tolerance; every other rule keeps its default.
CompareRules rules_with(std::optional<double> tolerance = std::nullopt) {
  CompareRules rules;
  rules.float_tolerance = tolerance;
  return rules;
}

// "ab[..]ba" must not take "aba", since the two pieces need four characters and may not share the
// "a". 3.14159 and 3.14160 lie one tolerance of 1e-5 apart and pass, but the same numbers fail
// once the expected line has a "[..]", because that turns the tolerance off.
TEST(CompareChannelText, DecidesWhetherAChannelMatches) {
  struct Case {
    std::string_view name;
    std::string_view expected;
    std::string_view actual;
    bool wild = true;
    std::optional<double> tolerance;
    bool want_match;
  };
  const Case cases[] = {
      {"equal non-UTF-8 bytes", "\xff\x01", "\xff\x01", true, {}, true},
      {"wildcard with spaces", "took [..] ms\n", "took 15 ms\n", true, {}, true},
      {"wildcard over two spaces", "took [..] ms\n", "took  ms\n", true, {}, true},
      {"wildcard, other unit", "took [..] ms\n", "took 15 s\n", true, {}, false},
      {"wildcard alone, empty line", "[..]\n", "\n", true, {}, true},
      {"pieces in order", "a[..]b[..]c", "a-b-c", true, {}, true},
      {"pieces glued", "a[..]b[..]c", "abc", true, {}, true},
      {"pieces out of order", "a[..]b[..]c", "acb", true, {}, false},
      {"prefix and suffix overlap", "ab[..]ba", "aba", true, {}, false},
      {"ellipsis takes nothing", "start\n...\nend\n", "start\nend\n", true, {}, true},
      {"ellipsis takes lines", "start\n...\nend\n", "start\nx\ny\nend\n", true, {}, true},
      {"ellipsis then last line", "...\nend\n", "a\nb\nend\n", true, {}, true},
      {"ellipsis, last line differs", "...\nend\n", "a\nend\nb\n", true, {}, false},
      {"two ellipses", "...\nmid\n...\n", "a\nmid\nb\nc\n", true, {}, true},
      {"literal wildcard unless wild", "took [..] ms", "took 15 ms", false, {}, false},
      {"literal wildcard itself", "took [..] ms", "took [..] ms", false, {}, true},
      {"literal ellipsis unless wild", "a\n...\n", "a\nb\n", false, {}, false},
      {"final line break missing", "ok\n", "ok", true, {}, false},
      {"float within tolerance", "pi 3.14159\n", "pi 3.14160\n", true, 1e-5, true},
      {"integers exact", "n 10\n", "n 11\n", true, 1e-5, false},
      {"no tolerance with wildcard", "[..] 3.14159\n", "x 3.14160\n", true, 1e-5, false},
      {"more actual lines", "a\n", "a\nb\n", true, {}, false},
  };
  // The binary flag stays false throughout; the first case reaches the byte comparison through its
  // invalid UTF-8 alone.
  for (const Case& c : cases) {
    const std::optional<std::string> difference =
        compare_channel_text(rules_with(c.tolerance), c.expected, c.actual, false, false, c.wild);
    EXPECT_EQ(!difference.has_value(), c.want_match) << c.name << ": " << difference.value_or("");
  }
}

// Order is free, but values must stay in their rows and each row counts once. The repeated row for
// id 1 therefore fails although it occurs in the recording, and text that is not JSON fails in the
// line comparison.
TEST(CompareChannelText, OrderNoiseComparesJsonInAnyOrderButEveryValue) {
  struct Case {
    std::string_view name;
    std::string_view actual;
    bool want_match;
  };
  // Recorded from runs that listed the rows in different orders.
  constexpr std::string_view kExpected = R"([{"id":1,"name":"ann"},{"id":2,"name":"bob"}])";
  const Case cases[] = {
      {"the same", R"([{"id":1,"name":"ann"},{"id":2,"name":"bob"}])", true},
      {"rows swapped", R"([{"id":2,"name":"bob"},{"id":1,"name":"ann"}])", true},
      {"members in another order, pretty",
       "[\n {\"name\": \"bob\", \"id\": 2},\n {\"name\": "
       "\"ann\", \"id\": 1}\n]",
       true},
      {"every value the same text", R"([{"id":1,"name":"x"},{"id":2,"name":"x"}])", false},
      {"a row twice", R"([{"id":1,"name":"ann"},{"id":1,"name":"ann"}])", false},
      {"a row missing", R"([{"id":1,"name":"ann"}])", false},
      {"not JSON", "id 1 ann\nid 2 bob", false},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> difference =
        compare_channel_text(rules_with(), kExpected, c.actual, false, true, true);
    EXPECT_EQ(!difference.has_value(), c.want_match) << c.name << ": " << difference.value_or("");
  }
  // Lines in any order still, each JSON line with its arrays in any order.
  EXPECT_FALSE(compare_channel_text(rules_with(), "{\"s\":[1,2]}\nok\n", "ok\n{\"s\":[2,1]}\n",
                                    false, true, true));
  // Without order noise the order is checked.
  EXPECT_TRUE(compare_channel_text(rules_with(), kExpected,
                                   R"([{"id":2,"name":"bob"},{"id":1,"name":"ann"}])", false, false,
                                   true));
}

TEST(CompareChannelText, DifferenceTexts) {
  const CompareRules rules = rules_with();
  // The flag alone forces the byte comparison here, although both texts are valid UTF-8. The next
  // check gets the same message with the flag off, from bytes that are not UTF-8.
  EXPECT_EQ(compare_channel_text(rules, "abc", "abcd", true, false, true),
            "binary content differs (3 bytes expected, 4 bytes got)\n");
  EXPECT_EQ(compare_channel_text(rules, "\xff\xfe\xfd", "\xff\xfe\xfd\xfc", false, false, true),
            "binary content differs (3 bytes expected, 4 bytes got)\n");
  // The single line is equal and no changed step is near it, so it is elided; only the note tells
  // what differs.
  EXPECT_EQ(compare_channel_text(rules, "ok\n", "ok", false, false, true),
            "  \u22ee\n(trailing newline: expected true, got false)\n");
  // The texts were protected; the difference shows the wildcards as written.
  EXPECT_EQ(
      compare_channel_text(rules, "took [..] ms\n...\n", "took 1 ms\nx\n", false, false, false),
      "- took [..] ms\n- ...\n+ took 1 ms\n+ x\n");
  EXPECT_EQ(
      compare_channel_text(rules, lines(1, 20), lines(1, 20, "changed", 10), false, false, true),
      "  \u22ee\n  line 7\n  line 8\n  line 9\n- line 10\n+ changed\n  line 11\n  line 12\n"
      "  line 13\n  \u22ee\n");

  // Values a normalizer replaced show as wildcards on both sides.
  CompareRules normalizing = rules_with();
  // Both times become "[..]". With `wild` false these are protected, so they are equal as plain
  // text: the first pair differs only by "ok" and "bad", and the second matches.
  normalizing.normalizers.emplace_back("\\d{2}:\\d{2}");
  EXPECT_EQ(
      compare_channel_text(normalizing, "at 10:00 ok\n", "at 11:30 bad\n", false, false, false),
      "- at [..] ok\n+ at [..] bad\n");
  EXPECT_EQ(
      compare_channel_text(normalizing, "at 10:00 ok\n", "at 11:30 ok\n", false, false, false),
      std::nullopt);

  CompareRules key_order = rules_with();
  key_order.key_order = true;
  // The texts also differ in the final line break and must still match, so putting them in key
  // order has to settle that too before the line breaks are compared.
  EXPECT_EQ(compare_channel_text(key_order, "{\"a\":1,\"b\":2}", "{\"b\":2,\"a\":1}\n", false,
                                 false, true),
            std::nullopt);
}

TEST(LineEditScript, ReplacedLinesDeleteFirstAndLargeMiddlesCollapse) {
  const LinePredicate exact = [](std::string_view a, std::string_view b) { return a == b; };
  const std::vector<std::string_view> e = {"a", "b", "c"};
  const std::vector<std::string_view> a = {"a", "x", "c", "d"};
  using Op = LineEdit::Op;
  // Only "a" is a common end, as "c" and "d" differ. In the middle "b" against "x" is a tie, so
  // the deletion comes first, then "c" pairs up and "d" is added. The index a step does not use
  // must be 0, because whole steps are compared.
  EXPECT_EQ(line_edit_script(e, a, exact), (std::vector<LineEdit>{{Op::Equal, 0, 0},
                                                                  {Op::ExpectedOnly, 1, 0},
                                                                  {Op::ActualOnly, 0, 1},
                                                                  {Op::Equal, 2, 2},
                                                                  {Op::ActualOnly, 0, 3}}));

  // 2001 x 2001 middle lines exceed the table bound: all deletions, then all insertions, even
  // where a line in the middle is common.
  std::vector<std::string> left_text;
  std::vector<std::string> right_text;
  for (int i = 0; i < 2001; ++i) {
    left_text.push_back("l" + std::to_string(i));
    right_text.push_back(i == 1000 ? "l1000" : "r" + std::to_string(i));
  }
  // The views are made only after both vectors are complete, since growing a vector moves its
  // strings and would leave earlier views dangling.
  std::vector<std::string_view> left(left_text.begin(), left_text.end());
  std::vector<std::string_view> right(right_text.begin(), right_text.end());
  const std::vector<LineEdit> script = line_edit_script(left, right, exact);
  // 2001 deletions and 2001 insertions make 4002 steps; pairing the common line would give 4001.
  // Step 2000 is the last deletion and step 2001 the first insertion.
  ASSERT_EQ(script.size(), 4002u);
  EXPECT_EQ(script[2000], (LineEdit{Op::ExpectedOnly, 2000, 0}));
  EXPECT_EQ(script[2001], (LineEdit{Op::ActualOnly, 0, 0}));
}

// One text holds the mark followed by "1", which looks just like a protected "[..]" and survives
// only because marks are doubled. "...." is there because it is not an ellipsis line.
TEST(ProtectWildcards, RoundTripsAndKeepsTheMarkItself) {
  const std::string_view texts[] = {"a [..] b\n...\n", "\ue000 x \ue0001", "...", "....\n",
                                    "end\ue000"};
  for (const std::string_view text : texts)
    EXPECT_EQ(restore_wildcards(protect_wildcards(text)), text) << text;
  EXPECT_EQ(protect_wildcards("[..]\n...\n"), "\ue0001\n\ue0002\n");
  // No live wildcard may be left after protection, including a "..." on a last line without a line
  // break.
  EXPECT_FALSE(has_wildcards(protect_wildcards("x [..]\n...")));
  EXPECT_TRUE(has_wildcards("a\n...\n"));
  EXPECT_FALSE(has_ellipsis_line(" ...\n"));
  // Protection would double this mark, so a single one at the end never comes from it; restoring
  // leaves it as it is.
  EXPECT_EQ(restore_wildcards("a\ue000"), "a\ue000");
}

}  // namespace
}  // namespace zelvane::app_record
