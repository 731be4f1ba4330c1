/*
 * Pins down the formatting and parsing of numbers with tables of values and exact texts. The
 * formatting tests compare strings, so they also see the sign of zero, padding and the form
 * chosen. The integer tests, and the failures of the float parser, go through `outcome`, which
 * turns a result or a thrown Error into one string. Values next to a limit appear in pairs where
 * the two sides must behave differently.
 */
#include "base/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/error.h"

namespace zelvane {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(Numbers, DisplayF64) {
  struct Case {
    double value;
    std::string want;
  };
  // 9007199254740993 is 2^53 + 1, which no double holds, so the literal itself is already the even
  // neighbour ending in 2. The largest double has 309 digits, 17 from the shortest form and 292
  // zeros; the smallest positive one, 5e-324, has 323 zeros between the point and its only digit.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {-1.0, "-1"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.5, "1.5"},
      {1500.0, "1500"},
      {100.0 / 3.0, "33.333333333333336"},
      {2.0 / 3.0, "0.6666666666666666"},
      {0.000123, "0.000123"},
      {1e-6, "0.000001"},
      {1e-7, "0.0000001"},
      {1.2345e-20, "0.000000000000000000012345"},
      {1e15, "1000000000000000"},
      {1e16, "10000000000000000"},
      {1e21, "1000000000000000000000"},
      {9007199254740993.0, "9007199254740992"},
      {123456789.125, "123456789.125"},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
      {std::numeric_limits<double>::denorm_min(), "0." + std::string(323, '0') + "5"},
      {kNan, "NaN"},
      {-kNan, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  // The expected text serves as the label, since it tells apart values such as 0.0 and -0.0.
  for (const Case& c : cases)
    EXPECT_EQ(display_f64(c.value), c.want) << c.want;
}

TEST(Numbers, DisplayF32UsesTheShortestF32Digits) {
  struct Case {
    float value;
    std::string want;
  };
  // 16777217 is 2^24 + 1, the first whole number an f32 cannot hold, so it becomes 16777216. The
  // digits of 1/3 stop at the eighth because that is enough to find the same f32 again.
  const Case cases[] = {
      {0.1f, "0.1"},
      {0.3f, "0.3"},
      {1.0f / 3.0f, "0.33333334"},
      {16777217.0f, "16777216"},
      {1e-10f, "0.0000000001"},
      {std::numeric_limits<float>::max(), "340282350000000000000000000000000000000"},
      {-0.0f, "-0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(display_f32(c.value), c.want) << c.want;
}

TEST(Numbers, DebugSwitchesToExponentFormOutsideTheUsualRange) {
  struct Case {
    double value;
    std::string want;
  };
  // Both switching points are tested from each side. 9999999999999998 is the double just below
  // 1e16 and stays fixed, while 1e16 itself changes form; 0.0001 stays fixed, while 9.9e-5
  // changes.
  const Case cases[] = {
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e21, "1e21"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {9.9e-5, "9.9e-5"},
      {0.00001, "1e-5"},
      {1.5e-7, "1.5e-7"},
      {-1e-7, "-1e-7"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {kNan, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(debug_f64(c.value), c.want) << c.want;

  EXPECT_EQ(debug_f32(1.0f), "1.0");
  EXPECT_EQ(debug_f32(0.1f), "0.1");
  // 1e16f is not exactly 1e16, but the limit is converted to the same f32, so the value still
  // counts as having reached it.
  EXPECT_EQ(debug_f32(1e16f), "1e16");
  EXPECT_EQ(debug_f32(1e-5f), "1e-5");
  EXPECT_EQ(debug_f32(std::numeric_limits<float>::max()), "3.4028235e38");
}

TEST(Numbers, PrecisionRoundsTheExactValueHalfToEven) {
  struct Case {
    double value;
    size_t precision;
    std::string want;
  };
  // Exact ties such as 0.125, 0.5 and 2.5 show the half-to-even rule. Decimals such as 1.005 are
  // no ties at all, because the stored double lies slightly below. The 20 digits of 0.1 show that
  // the stored value is printed, not the shortest digits padded with zeros, and -0.001 keeps its
  // sign after rounding to zero.
  const Case cases[] = {
      {0.125, 2, "0.12"},  // an exact tie goes to the even digit
      {0.375, 2, "0.38"},
      {0.135, 2, "0.14"},  // 0.135 is slightly above the tie in binary
      {2.675, 2, "2.67"},  // and 2.675 slightly below
      {1.005, 2, "1.00"},
      {0.045, 2, "0.04"},
      {0.5, 0, "0"},
      {1.5, 0, "2"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {123.456, 1, "123.5"},
      {1.0, 3, "1.000"},
      {-0.0, 2, "-0.00"},
      {-0.001, 2, "-0.00"},
      {1e-7, 3, "0.000"},
      {1e21, 1, "1000000000000000000000.0"},
      {0.1, 20, "0.10000000000000000555"},
      {kNan, 2, "NaN"},
      {kInf, 2, "inf"},
      {-kInf, 1, "-inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_f64(c.value, c.precision), c.want) << c.value << " " << c.precision;
  }
  // The f32 nearest to 0.1 is about 0.10000000149, so the tenth digit rounds up to 5.
  EXPECT_EQ(display_f32(0.1f, 10), "0.1000000015");
  EXPECT_EQ(display_f32(2.5f, 0), "2");
}

TEST(Numbers, ShortestDigits) {
  // -1500 is 0.15 × 10^4 with the sign left out, and 1e-7 below is 0.1 × 10^-6.
  const ShortestDigits d = shortest_digits(-1500.0);
  EXPECT_EQ(d.digits, "15");
  EXPECT_EQ(d.exponent, 4);
  EXPECT_EQ(shortest_digits(0.0).digits, "0");
  EXPECT_EQ(shortest_digits(0.0).exponent, 1);
  EXPECT_EQ(shortest_digits(1e-7f).exponent, -6);
}

// What a parse gave: the value printed, or the error message.
template <typename T>
std::string outcome(T (*parse)(std::string_view), std::string_view text) {
  try {
    // `to_string` writes a double with six decimals, too coarse to check a float result, so the
    // float test uses this helper only for texts that must fail.
    return std::to_string(parse(text));
  } catch (const Error& e) {
    return "error: " + e.render();
  }
}

TEST(Numbers, ParseIntegersAsRustFromStr) {
  const std::string empty = "error: cannot parse integer from empty string";
  const std::string invalid = "error: invalid digit found in string";
  const std::string large = "error: number too large to fit in target type";
  const std::string small = "error: number too small to fit in target type";
  struct Case {
    std::string text;
    std::string want;
  };
  // The two 19-digit limits are each followed by the number one step beyond. In
  // "99999999999999999999x" the nineteenth digit overflows before the "x" is reached; in the last
  // row the "x" comes first and decides the message.
  const Case signed_cases[] = {
      {"0", "0"},
      {"+5", "5"},
      {"-5", "-5"},
      {"007", "7"},
      {"-0", "0"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", large},
      {"-9223372036854775809", small},
      {"", empty},
      {"+", invalid},
      {"-", invalid},
      {"+-1", invalid},
      {"--1", invalid},
      {" 1", invalid},
      {"1 ", invalid},
      {"1_000", invalid},
      {"0x10", invalid},
      {"1e3", invalid},
      {"\xD9\xA3", invalid},             // an Arabic-Indic digit
      {"99999999999999999999x", large},  // the overflow comes first
      {"1x99999999999999999999", invalid},
  };
  for (const Case& c : signed_cases)
    EXPECT_EQ(outcome(parse_i64, c.text), c.want) << c.text;

  const Case unsigned_cases[] = {
      {"18446744073709551615", "18446744073709551615"},
      {"+0", "0"},
      {"18446744073709551616", large},
      {"-3", invalid},  // a minus sign is not a digit of an unsigned count
      {"-0", invalid},
      {"", empty},
  };
  // Sharing one table assumes that `size_t` has 64 bits.
  for (const Case& c : unsigned_cases) {
    EXPECT_EQ(outcome(parse_u64, c.text), c.want) << c.text;
    EXPECT_EQ(outcome(parse_usize, c.text), c.want) << c.text;
  }

  // 4294967295 is 2^32 - 1, the largest value that fits.
  EXPECT_EQ(outcome(parse_u32, "4294967295"), "4294967295");
  EXPECT_EQ(outcome(parse_u32, "4294967296"), large);
  EXPECT_EQ(outcome(parse_u32, "-1"), invalid);

  EXPECT_EQ(try_parse_u32("12"), 12u);
  // The optional forms use the same parser, so the minus sign is refused here and accepted for the
  // signed type below.
  EXPECT_EQ(try_parse_u32("-12"), std::nullopt);
  EXPECT_EQ(try_parse_i64("-12"), -12);
  EXPECT_EQ(try_parse_u64(""), std::nullopt);
  EXPECT_EQ(try_parse_usize("+3"), 3u);
}

TEST(Numbers, ParseF64AsRustFromStr) {
  struct Case {
    std::string text;
    double want;
  };
  // 2.4703282292062328e-324 is just over half of the smallest positive double, so it must round up
  // to that value and not down to zero. A zero stays zero whatever its exponent, while a nonzero
  // number with a huge exponent becomes infinity.
  const Case cases[] = {
      {"1.5", 1.5},
      {"+1.5", 1.5},
      {"-1.5", -1.5},
      {".5", 0.5},
      {"-.5", -0.5},
      {"5.", 5.0},
      {"1e5", 1e5},
      {"1E5", 1e5},
      {"1e+5", 1e5},
      {"1e-5", 1e-5},
      {"0.1", 0.1},
      {"007", 7.0},
      {"2.2250738585072014e-308", 2.2250738585072014e-308},
      {"2.4703282292062328e-324", 5e-324},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e99999999999999999999", kInf},
      {"1e-400", 0.0},
      {"0e99999999999", 0.0},
      {"inf", kInf},
      {"Infinity", kInf},
      {"-INF", -kInf},
      {"+infinity", kInf},
  };
  // Exact equality is intended, because the parser must give the nearest double and not just a
  // close one.
  for (const Case& c : cases)
    EXPECT_EQ(parse_f64(c.text), c.want) << c.text;

  // 0.0 and -0.0 compare equal, so the table cannot show the sign; these checks do, also for a
  // negative number too small to represent.
  EXPECT_TRUE(std::signbit(parse_f64("-0")));
  EXPECT_TRUE(std::signbit(parse_f64("-1e-400")));
  // NaN is unequal even to itself, so it cannot stand in the table.
  for (const char* text : {"NaN", "nan", "-nan", "+NAN"})
    EXPECT_TRUE(std::isnan(parse_f64(text)));

  const std::string invalid = "error: invalid float literal";
  // These cover missing digits, unfinished exponents, doubled signs, spaces, trailing characters
  // and near misses of the words "inf", "infinity" and "nan". The last is a digit outside ASCII.
  for (const char* text : {".",     "+",    "-",   "e5",      "1e",        "1e+",     " 1",
                           "1 ",    "0x10", "1_0", "infinit", "infinityy", "nan(1)",  "1.2.3",
                           "1e5.0", "--1",  "+-1", "in",      "1f",        "\xD9\xA3"}) {
    EXPECT_EQ(outcome(parse_f64, text), invalid) << text;
  }
  EXPECT_EQ(outcome(parse_f64, ""), "error: cannot parse float from empty string");
  EXPECT_EQ(try_parse_f64("x"), std::nullopt);
  EXPECT_EQ(try_parse_f64("2"), 2.0);
}

}  // namespace
}  // namespace zelvane
