// The short escapes JSON and TOML strings have in common: a backslash and one letter for the
// quote, the backslash and five control characters.
#pragma once

#include <optional>
#include <string_view>

namespace zelvane {

/// The short escape written for `c` ("\\n" for a line feed, "\\\"" for a quote); the empty
/// text for a character that has none.
constexpr std::string_view short_escape(char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      return {};
  }
}

/// The character the short escape with `letter` after its backslash stands for ('\n' for 'n');
/// none when `letter` makes no short escape.
constexpr std::optional<char> short_escaped_char(char letter) {
  switch (letter) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case 'b':
      return '\b';
    case 't':
      return '\t';
    case 'n':
      return '\n';
    case 'f':
      return '\f';
    case 'r':
      return '\r';
    default:
      return std::nullopt;
  }
}

}  // namespace zelvane
