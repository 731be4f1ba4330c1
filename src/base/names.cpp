/*
 * Shapes and filters text by walking it as UTF-8 characters and cutting it at byte offsets, so a
 * multi-byte character is never split. The prefix functions return views into the caller's text,
 * which must outlive them; the others build new bytes.
 */
#include "base/names.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"

namespace zelvane {
namespace {

bool is_identifier_char(char32_t c) {
  return c == U'_' || is_alphanumeric(c);
}

// The length of the longest prefix of `text` whose characters all satisfy `keep`.
template <typename Keep>
size_t prefix_length(std::string_view text, Keep keep) {
  for (const Utf8Char c : Utf8Chars(text)) {
    if (!keep(c.code_point)) return c.offset;
  }
  return text.size();
}

template <typename Drop>
std::string without(std::string_view text, Drop drop) {
  std::string kept;
  kept.reserve(text.size());
  for (const Utf8Char c : Utf8Chars(text)) {
    // The original bytes are copied rather than the code point encoded again.
    if (!drop(c.code_point)) kept.append(text.substr(c.offset, c.length));
  }
  return kept;
}

}  // namespace

std::string pascal_case(std::string_view name) {
  std::string shaped;
  shaped.reserve(name.size());
  bool upper_next = true;
  for (const Utf8Char c : Utf8Chars(name)) {
    if (c.code_point == U'-' || c.code_point == U'_') {
      upper_next = true;
      continue;
    }
    const std::string_view bytes = name.substr(c.offset, c.length);
    // Upper-casing works on a string because one character may become several: "ß" gives "SS".
    shaped += upper_next ? to_upper(bytes) : std::string(bytes);
    upper_next = false;
  }
  return shaped;
}

std::string_view identifier_chars(std::string_view text) {
  return text.substr(0, prefix_length(text, is_identifier_char));
}

std::string_view name_after_pointer_marks(std::string_view parameter) {
  // Text made only of marks gives npos, which `substr` would reject by throwing; the size gives an
  // empty rest instead.
  const size_t marks = std::min(parameter.find_first_not_of("*&"), parameter.size());
  return identifier_chars(parameter.substr(marks));
}

std::string_view first_chars(std::string_view text, size_t count) {
  size_t seen = 0;
  // The counter relies on `keep` being called once per character, in order. With count 2, "héllo"
  // stops at the first "l", whose offset 3 is the byte length of "hé".
  return text.substr(0, prefix_length(text, [&](char32_t) { return seen++ < count; }));
}

std::string strip_whitespace(std::string_view text) {
  return without(text, is_whitespace);
}

std::string char_filter_to_string(std::string_view text) {
  std::string kept(text);
  kept.erase(std::remove(kept.begin(), kept.end(), ' '), kept.end());
  return kept;
}

void push_hex_lower(std::string_view bytes, std::string& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const char byte : bytes) {
    // A plain `char` may be negative, which would make the shift below give a negative index.
    const auto value = static_cast<unsigned char>(byte);
    out += kDigits[value >> 4];
    out += kDigits[value & 0x0F];
  }
}

std::string_view npm_package_of_specifier(std::string_view specifier) {
  size_t end = specifier.find('/');
  if (specifier.starts_with('@') && end != std::string_view::npos) {
    end = specifier.find('/', end + 1);
  }
  // With no slash found `end` is npos, so "react" and "@scope" come back whole.
  return specifier.substr(0, end);
}

}  // namespace zelvane
