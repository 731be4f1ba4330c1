// ASCII-only character tests, case mapping and hexadecimal digits, for protocol words, header
// names and source tokens where Unicode rules must not apply. Bytes outside A-Z and a-z keep
// their value.
#pragma once

#include <string>
#include <string_view>

namespace zelvane {

/// True for 'A' to 'Z'.
constexpr bool is_ascii_upper(char c) {
  return c >= 'A' && c <= 'Z';
}

/// True for '0' to '9'.
constexpr bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

/// The text with 'A' to 'Z' lowered; every other byte as it is.
std::string ascii_lower(std::string_view text);
/// The text with 'a' to 'z' raised; every other byte as it is.
std::string ascii_upper(std::string_view text);

/// True when the two texts have the same length and differ at most in the case of ASCII
/// letters ("Content-Type" and "content-type").
bool ascii_iequals(std::string_view a, std::string_view b);
/// True when `text` begins with `prefix`, ignoring the case of ASCII letters.
bool ascii_istarts_with(std::string_view text, std::string_view prefix);

/// True for '0' to '9', 'a' to 'f' and 'A' to 'F'.
constexpr bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// The value of a hexadecimal digit of either case (0 to 15), or -1 for any other byte.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace zelvane
