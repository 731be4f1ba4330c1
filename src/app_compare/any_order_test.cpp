#include "app_compare/any_order.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "app_compare/compare.h"

namespace zelvane::app_record {
namespace {

std::optional<std::string> any_order(std::string_view expected, std::string_view actual,
                                     std::optional<double> tolerance = std::nullopt) {
  CompareRules rules;
  rules.float_tolerance = tolerance;
  return compare_channel_text(rules, expected, actual, false, true, true);
}

TEST(AnyOrder, MatchesTheSameLinesInAnotherOrder) {
  struct Case {
    std::string_view name;
    std::string_view expected;
    std::string_view actual;
    std::optional<double> tolerance;
    bool want_match;
  };
  const Case cases[] = {
      {"reordered", "a\nb\nc\n", "c\na\nb\n", {}, true},
      {"counts differ", "a\na\nb\n", "a\nb\nb\n", {}, false},
      {"wildcard line", "b\nid [..]\n", "id 42\nb\n", {}, true},
      {"tolerance", "x=1.0\ny=2.0\n", "y=2.0000001\nx=1.0\n", 1e-6, true},
      {"no tolerance", "x=1.0\ny=2.0\n", "y=2.0000001\nx=1.0\n", {}, false},
      {"fewer actual lines", "[..]\n[..]\n[..]\n", "a\nb\n", {}, false},
      {"two bare wildcards", "[..]\n[..]\n", "anything\nat all\n", {}, true},
      // The first wildcard line must give way to the second for both to be held.
      {"augmenting path", "[..]\na[..]\n", "ab\nzz\n", {}, true},
      {"wildcard lines, one left over", "a[..]\na[..]\n", "ab\nzz\n", {}, false},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> difference = any_order(c.expected, c.actual, c.tolerance);
    EXPECT_EQ(!difference.has_value(), c.want_match) << c.name << ": " << difference.value_or("");
  }
}

TEST(AnyOrder, DifferenceTexts) {
  EXPECT_EQ(any_order("a\na\nb\n", "a\nb\nb\n"),
            "(lines compared in any order: the original's own runs disagreed on it)\n"
            "  a\n- a\n+ b\n  b\n");
  // A different final line break is the ordinary difference, with no heading.
  EXPECT_EQ(any_order("b\na\n", "a\nb"),
            "- b\n  a\n+ b\n(trailing newline: expected true, got false)\n");
  // Protected wildcards sort as their placeholders and come back in the difference text.
  CompareRules rules;
  EXPECT_EQ(compare_channel_text(rules, "[..]\nb\n", "c\nb\n", false, true, false),
            "(lines compared in any order: the original's own runs disagreed on it)\n"
            "  b\n- [..]\n+ c\n");
}

TEST(AugmentLineMatch, MovesAnEarlierLineToFreeAPartner) {
  const std::vector<std::string_view> expected = {"[..]", "a[..]"};
  const std::vector<std::string_view> actual = {"ab", "zz"};
  std::vector<std::optional<std::size_t>> assignment(2);
  std::vector<bool> visited(2, false);
  ASSERT_TRUE(augment_line_match(0, expected, actual, std::nullopt, visited, assignment));
  EXPECT_EQ(assignment[0], 0u);
  visited.assign(2, false);
  ASSERT_TRUE(augment_line_match(1, expected, actual, std::nullopt, visited, assignment));
  EXPECT_EQ(assignment[0], 1u);
  EXPECT_EQ(assignment[1], 0u);
}

}  // namespace
}  // namespace zelvane::app_record
