/*
 * Checks a tolerance value and compares two texts by cutting each into number tokens and the text
 * between them. The scan walks a text once, asks at a position whether a token may start there,
 * then how far it runs, and records views into the text. The comparison scans both texts, requires
 * equal pieces and equally many numbers, and judges the tokens pair by pair. It takes its
 * tolerance as given, so the range check belongs before it.
 */
#include "tolerance/tolerance.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/error.h"
#include "base/numbers.h"

namespace zelvane::tolerance {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True when a number token starts at `text[i]`.
bool starts_number(std::string_view text, size_t i) {
  const char before = i == 0 ? '\0' : text[i - 1];
  // A digit may follow another digit here: in `abc123` the 1 is refused after a letter, but the 2
  // behind it starts the token `23`.
  if (is_digit(text[i])) return i == 0 || (!is_letter(before) && before != '_');
  return text[i] == '-' && i + 1 < text.size() && is_digit(text[i + 1]) &&
         (i == 0 || (!is_letter(before) && !is_digit(before) && before != '_'));
}

// The end of the number token that starts at `i`: the longest match of the number form.
size_t number_end(std::string_view text, size_t i) {
  const auto digits_from = [&](size_t at) {
    size_t end = at;
    while (end < text.size() && is_digit(text[end]))
      ++end;
    return end;
  };
  if (text[i] == '-') ++i;
  size_t end = digits_from(i);
  if (end < text.size() && text[end] == '.') {
    const size_t fraction = digits_from(end + 1);
    // The point belongs to the number only with a digit behind it: `1.5` is one token, while `1.`
    // ends after the 1.
    if (fraction > end + 1) end = fraction;
  }
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    size_t exponent = end + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    const size_t digits = digits_from(exponent);
    if (digits > exponent) end = digits;
  }
  return end;
}

bool numbers_match(std::string_view a, std::string_view b, double tolerance) {
  if (a == b) return true;
  const auto is_float = [](std::string_view token) {
    return token.find_first_of(".eE") != std::string_view::npos;
  };
  if (!is_float(a) && !is_float(b)) return false;
  const std::optional<double> x = try_parse_f64(a);
  const std::optional<double> y = try_parse_f64(b);
  // Equal values get this far only when spelled differently, as `1.0` and `1.00` are, and that is
  // no rounding difference.
  if (!x || !y || *x == *y || std::isnan(*x) || std::isnan(*y)) return false;
  // A token too large for a double reads as infinity, which no tolerance brings near a number.
  if (std::isinf(*x) || std::isinf(*y)) return false;
  // The floor of 1.0 makes the bound absolute for small numbers. At 1e-6, `1e3` and `1000.0001`
  // are 0.0001 apart with about 0.001 allowed, so they match; `0.1` and `0.1001` are as far apart
  // with only 0.000001 allowed.
  const double scale = std::max({1.0, std::fabs(*x), std::fabs(*y)});
  return std::fabs(*x - *y) <= tolerance * scale;
}

}  // namespace

double float_tolerance_check(double value, bool allow_large) {
  // NaN compares false with both bounds, so only the finiteness test stops it.
  if (!std::isfinite(value) || value < 0 || value >= 1) {
    bail("--float-tolerance must be at least 0 and below 1 (e.g. 1e-9), not {}",
         display_f64(value));
  }
  if (value > kLargeTolerance && !allow_large) {
    bail(
        "--float-tolerance {} is above {}, which forgives differences that are not rounding "
        "(every verdict then counts them as matches); use a smaller one such as 1e-9, or pass "
        "--allow-large-tolerance if you mean it",
        display_f64(value), display_f64(kLargeTolerance));
  }
  return value;
}

NumberScan scan_number_literal(std::string_view text) {
  NumberScan scan;
  size_t piece_start = 0;
  for (size_t i = 0; i < text.size();) {
    if (!starts_number(text, i)) {
      ++i;
      continue;
    }
    const size_t end = number_end(text, i);
    scan.pieces.push_back(text.substr(piece_start, i - piece_start));
    scan.numbers.push_back(text.substr(i, end - i));
    piece_start = i = end;
  }
  // Added even when the text ends in a number, as an empty piece, which keeps `pieces` one longer
  // than `numbers`.
  scan.pieces.push_back(text.substr(piece_start));
  return scan;
}

bool numbers_match_within_tolerance(std::string_view a, std::string_view b, double tolerance) {
  const NumberScan left = scan_number_literal(a);
  const NumberScan right = scan_number_literal(b);
  if (left.pieces != right.pieces || left.numbers.size() != right.numbers.size()) return false;
  for (size_t i = 0; i < left.numbers.size(); ++i) {
    if (!numbers_match(left.numbers[i], right.numbers[i], tolerance)) return false;
  }
  return true;
}

}  // namespace zelvane::tolerance
