/*
 * Runs a table of expected text, actual text and wanted verdict through the matcher, printing both
 * texts when a row fails.
 */
#include "base/wildcard.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

TEST(WildcardMatch, PiecesMatchInOrderBetweenAFixedStartAndEnd) {
  struct Case {
    std::string_view expected;
    std::string_view actual;
    bool want;
  };
  // For "[..]x[..]x[..]" the middle pieces are "x" and "x": against "x" the first takes position 0
  // and the second search starts at 1, finding nothing.
  const Case cases[] = {
      {"plain", "plain", true},
      {"plain", "plain ", false},
      {"id-[..]-end", "id-42-end", true},
      {"id-[..]-end", "id--end", true},
      {"id-[..]-end", "id-42-end!", false},
      {"[..]", "", true},
      {"[..]", "any\nlines", true},
      // The first and the last piece may not overlap in the actual text.
      {"ab[..]ba", "aba", false},
      {"ab[..]ba", "abba", true},
      {"a[..]b[..]c[..]d", "a-c-b-c-d", true},
      {"a[..]b[..]c[..]d", "a-c-d", false},
      {"[..]x[..]x[..]", "x", false},
      {"[..]x[..]x[..]", "xx", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wildcard_match(c.expected, c.actual), c.want) << c.expected << " / " << c.actual;
}

}  // namespace
}  // namespace zelvane
