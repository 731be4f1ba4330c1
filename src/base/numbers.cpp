/*
 * Formats and parses numbers by Rust's rules on top of `to_chars` and `from_chars`. Shortest
 * formatting first reduces a float to digits and a decimal exponent, then lays these out in fixed
 * or exponent form; a given precision goes straight to `to_chars`. Each parser returns a value or
 * an error message, and the public functions turn that message into a thrown Error or an empty
 * optional. The templates run on the caller's own type, so float digits and integer limits are
 * those of that type.
 */
#include "base/numbers.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <type_traits>

#include "base/ascii.h"
#include "base/error.h"

namespace zelvane {
namespace {

constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";
constexpr std::string_view kEmptyFloat = "cannot parse float from empty string";
constexpr std::string_view kInvalidFloat = "invalid float literal";

// A number read from text, or Rust's message for why there is none.
template <typename T>
struct Parsed {
  T value{};
  // Empty means success, so every failure must carry a non-empty message.
  std::string_view error;
};

template <typename T>
T value_or_throw(const Parsed<T>& parsed) {
  if (!parsed.error.empty()) throw Error(std::string(parsed.error));
  return parsed.value;
}

template <typename T>
std::optional<T> value_if_any(const Parsed<T>& parsed) {
  if (!parsed.error.empty()) return std::nullopt;
  return parsed.value;
}

// Rust's integer `from_str`: digit by digit, an invalid digit reported before an overflow at the
// same position, a sign alone being an invalid digit.
template <typename T>
Parsed<T> parse_integer(std::string_view text) {
  if (text.empty()) return {0, kEmptyInteger};
  if (text.size() == 1 && (text[0] == '+' || text[0] == '-')) return {0, kInvalidDigit};
  bool negative = false;
  // For an unsigned type a "-" stays in the text and fails below as an invalid digit, so even "-0"
  // is refused.
  if (text[0] == '+') {
    text.remove_prefix(1);
  } else if (text[0] == '-' && std::is_signed_v<T>) {
    negative = true;
    text.remove_prefix(1);
  }
  T value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return {0, kInvalidDigit};
    const T digit = static_cast<T>(c - '0');
    // Negative numbers are built downwards, because the lowest signed value has no positive
    // counterpart: "-9223372036854775808" fits only this way.
    if (negative) {
      if (__builtin_mul_overflow(value, T{10}, &value) ||
          __builtin_sub_overflow(value, digit, &value)) {
        return {0, kTooSmall};
      }
    } else if (__builtin_mul_overflow(value, T{10}, &value) ||
               __builtin_add_overflow(value, digit, &value)) {
      return {0, kTooLarge};
    }
  }
  return {value, {}};
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Checks that `text` (without sign) is digits with at most one point, at least one digit, and
// an optional exponent of `e` or `E`, a sign and digits. Gives the decimal exponent E of the
// value as 0.DIGITS × 10^E (saturating), which tells an overflow from an underflow.
std::optional<long> float_magnitude(std::string_view text) {
  // For "123.45e2" the three integer digits and the exponent 2 give 5, as in 0.12345 × 10^5. For
  // "0.001" the two zeros after the point give -2, as in 0.1 × 10^-2.
  size_t i = 0;
  long integer_digits = 0;  // significant digits before the point
  long leading_fraction_zeros = 0;
  bool any_digit = false;
  bool nonzero = false;
  while (i < text.size() && is_digit(text[i])) {
    any_digit = true;
    if (text[i] != '0') nonzero = true;
    // Leading zeros do not count, so "007" has one integer digit, while zeros after the first
    // nonzero digit do.
    if (nonzero) ++integer_digits;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) {
      any_digit = true;
      if (text[i] != '0') nonzero = true;
      if (!nonzero) ++leading_fraction_zeros;
      ++i;
    }
  }
  // Refuses ".", "e5" and a second sign left over from "--1".
  if (!any_digit) return std::nullopt;
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // An exponent needs at least one digit, so "1e" and "1e+" are refused here.
    if (i == text.size()) return std::nullopt;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      // Once the exponent reaches a billion, further digits are still consumed but no longer
      // added, so a very long exponent cannot overflow.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  const long magnitude = integer_digits > 0 ? integer_digits : -leading_fraction_zeros;
  return magnitude + exponent;
}

Parsed<double> parse_float(std::string_view text) {
  if (text.empty()) return {0, kEmptyFloat};
  bool negative = false;
  // The sign is taken off here because `from_chars` does not accept a "+"; `sign` puts it back on
  // every successful result, zero included, so "-0" stays negative.
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const auto sign = [&](double value) { return negative ? -value : value; };
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  if (ascii_iequals(text, "inf") || ascii_iequals(text, "infinity")) {
    return {sign(kInfinity), {}};
  }
  if (ascii_iequals(text, "nan")) {
    return {sign(std::numeric_limits<double>::quiet_NaN()), {}};
  }
  // This check comes before `from_chars`, whose grammar is wider: it would take the "-1" left of
  // "+-1", and forms such as "nan(1)".
  const std::optional<long> magnitude = float_magnitude(text);
  if (!magnitude) return {0, kInvalidFloat};
  double value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // Too large and too small give the same error code, so the magnitude decides: "1e400" has 401
  // and becomes infinity, "1e-400" has -399 and becomes zero.
  if (ec == std::errc::result_out_of_range) {
    value = *magnitude > 0 ? kInfinity : 0.0;
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return {0, kInvalidFloat};
  }
  return {sign(value), {}};
}

template <typename F>
ShortestDigits shortest_of(F value) {
  // The sign is dropped here; `format_shortest` writes it from the original value.
  value = std::fabs(value);
  if (value == 0) return {"0", 1};
  // The scientific form gives the shortest round-trip digits: "d.ddde±xx".
  char buffer[64];
  // 64 bytes are ample: the shortest form of a double has at most 17 digits, a point and a short
  // exponent.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  const size_t e = text.find('e');
  ShortestDigits out;
  for (const char c : text.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  std::string_view exponent = text.substr(e + 1);
  const bool negative = exponent.front() == '-';
  // The sign must go first, since `from_chars` does not accept the "+" that the scientific form
  // writes.
  exponent.remove_prefix(1);
  int power = 0;
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), power);
  // Adding one moves the point from after the first digit to before it: 1500 is "1.5e+03", which
  // gives the digits "15" and exponent 4.
  out.exponent = (negative ? -power : power) + 1;
  return out;
}

// Lays out 0.DIGITS × 10^exponent without an exponent; an integral value gets ".0" when
// `point_zero` is set.
std::string fixed_layout(const ShortestDigits& d, bool point_zero) {
  const int size = static_cast<int>(d.digits.size());
  // The value is below one: 0.000123 has the digits "123" and exponent -3, so three zeros follow
  // the point.
  if (d.exponent <= 0) return "0." + std::string(static_cast<size_t>(-d.exponent), '0') + d.digits;
  const auto point = static_cast<size_t>(d.exponent);
  // The point falls inside the digits: "15" with exponent 1 gives "1.5".
  if (d.exponent < size) return d.digits.substr(0, point) + '.' + d.digits.substr(point);
  // The value is integral: "15" with exponent 4 is padded with two zeros to "1500".
  return d.digits + std::string(static_cast<size_t>(d.exponent - size), '0') +
         (point_zero ? ".0" : "");
}

// Lays out digits as "d.ddde<exponent>", the exponent without a plus sign or leading zeros.
std::string exponent_layout(const ShortestDigits& d) {
  std::string out(1, d.digits[0]);
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  // The exponent goes down by one because one digit now stands before the point: "15" with
  // exponent -6 gives "1.5e-7".
  return out + 'e' + std::to_string(d.exponent - 1);
}

template <typename F>
std::string format_shortest(F value, bool debug) {
  // This precedes the sign test, so a NaN with its sign bit set also prints without "-".
  if (std::isnan(value)) return "NaN";
  // `signbit` sees the sign of -0.0, which a comparison with zero would miss.
  std::string out = std::signbit(value) ? "-" : "";
  if (std::isinf(value)) return out + "inf";
  const ShortestDigits digits = shortest_of(value);
  const F magnitude = std::fabs(value);
  // The limits are converted to F, so an f32 is compared with the nearest f32 values. Zero is
  // excluded because it is below 1e-4 yet prints as "0.0".
  if (debug && magnitude != 0 && (magnitude < F(1e-4) || magnitude >= F(1e16))) {
    return out + exponent_layout(digits);
  }
  return out + fixed_layout(digits, debug);
}

template <typename F>
std::string format_fixed(F value, size_t precision) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The cap keeps the conversion to int in range.
  const int digits = static_cast<int>(std::min<size_t>(precision, INT_MAX / 2));
  // Sign, the integer digits of the largest double, the point and the fraction.
  std::string out(static_cast<size_t>(digits) + 320, '\0');
  // The largest double has 309 integer digits, so with sign and point the 320 extra bytes leave
  // room to spare.
  const auto result =
      std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed, digits);
  out.resize(static_cast<size_t>(result.ptr - out.data()));
  return out;
}

}  // namespace

ShortestDigits shortest_digits(double value) {
  return shortest_of(value);
}

// A float keeps its own overload: widened to double, 0.1f would need the digits of
// 0.10000000149011612 instead of just "1".
ShortestDigits shortest_digits(float value) {
  return shortest_of(value);
}

std::string display_f64(double value) {
  return format_shortest(value, false);
}

std::string display_f32(float value) {
  return format_shortest(value, false);
}

std::string display_f64(double value, size_t precision) {
  return format_fixed(value, precision);
}

std::string display_f32(float value, size_t precision) {
  return format_fixed(value, precision);
}

std::string debug_f64(double value) {
  return format_shortest(value, true);
}

std::string debug_f32(float value) {
  return format_shortest(value, true);
}

int64_t parse_i64(std::string_view text) {
  return value_or_throw(parse_integer<int64_t>(text));
}

uint64_t parse_u64(std::string_view text) {
  return value_or_throw(parse_integer<uint64_t>(text));
}

uint32_t parse_u32(std::string_view text) {
  return value_or_throw(parse_integer<uint32_t>(text));
}

size_t parse_usize(std::string_view text) {
  return value_or_throw(parse_integer<size_t>(text));
}

std::optional<int64_t> try_parse_i64(std::string_view text) {
  return value_if_any(parse_integer<int64_t>(text));
}

std::optional<uint64_t> try_parse_u64(std::string_view text) {
  return value_if_any(parse_integer<uint64_t>(text));
}

std::optional<uint32_t> try_parse_u32(std::string_view text) {
  return value_if_any(parse_integer<uint32_t>(text));
}

std::optional<size_t> try_parse_usize(std::string_view text) {
  return value_if_any(parse_integer<size_t>(text));
}

double parse_f64(std::string_view text) {
  return value_or_throw(parse_float(text));
}

std::optional<double> try_parse_f64(std::string_view text) {
  return value_if_any(parse_float(text));
}

}  // namespace zelvane
