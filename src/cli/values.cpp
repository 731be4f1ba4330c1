#include "cli/values.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "base/error.h"
#include "fmt/format.h"

namespace zelvane::cli {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// Digits with an optional point and an optional exponent: "1", "1.", ".5", "1.5e-3".
bool is_decimal_literal(std::string_view text) {
  size_t i = 0;
  size_t digits = 0;
  while (i < text.size() && is_digit(text[i]))
    ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i]))
      ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t start = i;
    while (i < text.size() && is_digit(text[i]))
      ++i;
    if (i == start) return false;
  }
  return i == text.size();
}

}  // namespace

Converted<uint64_t> parse_unsigned(std::string_view text, uint64_t max) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (text.empty()) return std::string("cannot parse integer from empty string");
  if (digits.empty()) return std::string("invalid digit found in string");
  uint64_t value = 0;
  bool overflow = false;
  for (const char c : digits) {
    if (!is_digit(c)) return std::string("invalid digit found in string");
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) overflow = true;
    if (!overflow) value = value * 10 + digit;
  }
  if (overflow) {
    if (max == UINT64_MAX) return std::string("number too large to fit in target type");
    return fmt::format("{} is not in 0..={}", digits, max);
  }
  if (value > max) return fmt::format("{} is not in 0..={}", value, max);
  return value;
}

Converted<double> parse_number(std::string_view text) {
  if (text.empty()) return std::string("cannot parse float from empty string");
  std::string_view body = text;
  bool negative = false;
  if (body.starts_with('+') || body.starts_with('-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (equals_ignoring_case(body, "nan")) return negative ? -std::nan("") : std::nan("");
  if (!is_decimal_literal(body)) return std::string("invalid float literal");
  // strtod reads the same literal; the program keeps the "C" locale, so the point is '.'.
  const std::string literal(body);
  const double value = std::strtod(literal.c_str(), nullptr);
  return negative ? -value : value;
}

bool is_negative_number(std::string_view text) {
  return text.size() > 1 && text.front() == '-' && (is_digit(text[1]) || text[1] == '.') &&
         std::holds_alternative<double>(parse_number(text));
}

Converted<std::filesystem::path> make_absolute(std::string_view text) {
  if (text.empty()) return std::string("cannot make an empty path absolute");
  std::string out;
  if (text.front() == '/') {
    out = "/";
  } else {
    std::error_code error;
    out = std::filesystem::current_path(error).string();
    if (error) return Error::from_code(error).render();
  }
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!out.ends_with('/')) out += '/';
      out += part;
    }
    start = end + 1;
  }
  if (text.ends_with('/') && !out.ends_with('/')) out += '/';
  return std::filesystem::path(out);
}

}  // namespace zelvane::cli
