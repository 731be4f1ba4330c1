/*
 * Pins down which tolerances are accepted, how a text is cut into numbers and pieces, and which
 * pairs of texts match. The range test goes through a helper that turns a thrown refusal into
 * text, so messages are compared word for word. The other two tests run tables of cases and print
 * the input of a case that fails.
 */
#include "tolerance/tolerance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/error.h"

namespace zelvane::tolerance {
namespace {

// Gives a fixed word when nothing is thrown, so a value wrongly let through shows up as a mismatch
// with the expected message.
std::string refusal(double value, bool allow_large) {
  try {
    float_tolerance_check(value, allow_large);
  } catch (const Error& e) {
    return e.render();
  }
  return "accepted";
}

TEST(FloatToleranceCheck, RangeAndLargeValues) {
  EXPECT_EQ(float_tolerance_check(0, false), 0);
  // The limit itself passes without the flag, because only values above it are refused.
  EXPECT_EQ(float_tolerance_check(1e-6, false), 1e-6);
  EXPECT_EQ(float_tolerance_check(2e-6, true), 2e-6);
  EXPECT_EQ(float_tolerance_check(0.5, true), 0.5);
  EXPECT_EQ(refusal(2e-6, false),
            "--float-tolerance 0.000002 is above 0.000001, which forgives differences that are "
            "not rounding (every verdict then counts them as matches); use a smaller one such as "
            "1e-9, or pass --allow-large-tolerance if you mean it");
  const std::string range = "--float-tolerance must be at least 0 and below 1 (e.g. 1e-9), not ";
  // The flag lifts only the limit on large values; the range from 0 to below 1 still holds with
  // it.
  EXPECT_EQ(refusal(1, true), range + "1");
  EXPECT_EQ(refusal(-0.1, true), range + "-0.1");
  EXPECT_EQ(refusal(std::nan(""), true), range + "NaN");
  EXPECT_EQ(refusal(std::numeric_limits<double>::infinity(), true), range + "inf");
}

TEST(ScanNumberLiteral, TokensAndPieces) {
  struct Case {
    const char* text;
    std::vector<std::string_view> numbers;
    std::vector<std::string_view> pieces;
  };
  // In `v2.5` the 2 is barred by the letter and the point is no digit, so the token is the 5
  // alone. In `5-3` the minus follows a digit and stays in the piece between the numbers.
  const Case cases[] = {
      {"x=1.5e-3, y=-2", {"1.5e-3", "-2"}, {"x=", ", y=", ""}},
      {"abc123", {"23"}, {"abc1", ""}},
      {"v2.5", {"5"}, {"v2.", ""}},
      {"a-1 x_2 -3", {"1", "-3"}, {"a-", " x_2 ", ""}},
      {"1. 2e 3e+ 4.x", {"1", "2", "3", "4"}, {"", ". ", "e ", "e+ ", ".x"}},
      {"5-3", {"5", "3"}, {"", "-", ""}},
      {"no numbers", {}, {"no numbers"}},
      {"", {}, {""}},
  };
  for (const Case& c : cases) {
    const NumberScan scan = scan_number_literal(c.text);
    EXPECT_EQ(scan.numbers, c.numbers) << c.text;
    EXPECT_EQ(scan.pieces, c.pieces) << c.text;
  }
}

TEST(NumbersMatchWithinTolerance, ComparesNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  };
  // `v2.5` and `v2.6` differ in the tokens 5 and 6, which are integers and must be written alike.
  const Case cases[] = {
      {"x=1.0000001", "x=1.0000002", true},
      {"x=1.0", "x=1.00", false},
      {"count 3", "count 3.0", false},
      {"1e3", "1000.0001", true},
      {"a 1.5 b", "a 1.5", false},
      {"v2.5", "v2.6", false},
      {"abc123", "abc124", false},
      {"same text", "same text", true},
      {"0.1 and 0.2", "0.1000001 and 0.2000001", true},
      {"0.1", "0.1001", false},
      {"1e-400", "1e-10", true},  // reads as 0 like any underflow
      {"1e400", "5.0", false},    // infinity is near no number
      {"1e400", "2e400", false},
      {"x 1", "x 1 2", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numbers_match_within_tolerance(c.a, c.b, 1e-6), c.want) << c.a << " | " << c.b;
  }
  EXPECT_FALSE(numbers_match_within_tolerance("1.5", "1.5000001", 0));
}

}  // namespace
}  // namespace zelvane::tolerance
