/*
 * Checks the verdict and the exact text of `size_row` from plain numbers, without any files.
 */
#include "gate/source_group.h"

#include <gtest/gtest.h>

namespace zelvane::gate {
namespace {

TEST(SizeRow, ThreeTimesTheOriginalAndFiftyLines) {
  struct Case {
    Language language;
    std::uint64_t original;
    std::uint64_t port;
    bool passed;
    std::string_view detail;
  };
  // The first two cases sit on either side of the limit 3 * 100 + 50 = 350. Both print 3.5x,
  // because 3.51 is rounded to one decimal, so the ratio alone does not tell them apart. The C
  // case is exactly at its limit of 53 and covers the singular "1 line".
  const Case cases[] = {
      {Language::Python, 100, 350, true, "350 lines of Rust for 100 lines of Python (3.5x)"},
      {Language::Python, 100, 351, false,
       "351 lines of Rust for 100 lines of Python (3.5x); over 3x usually means code a crate "
       "already provides, or a case handled one by one"},
      {Language::C, 1, 53, true, "53 lines of Rust for 1 line of C (53.0x)"},
      {Language::Go, 100, 400, false,
       "400 lines of Rust for 100 lines of Go (4.0x); over 3x usually means code a crate already "
       "provides, or a case handled one by one"},
  };
  for (const Case& c : cases) {
    const std::optional<Check> row = size_row(c.language, c.original, c.port);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "size");
    EXPECT_EQ(row->passed, c.passed) << c.detail;
    EXPECT_EQ(row->detail, c.detail);
  }
  EXPECT_FALSE(size_row(Language::Ts, 0, 10));
}

}  // namespace
}  // namespace zelvane::gate
