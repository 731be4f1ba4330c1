/*
 * Maps and compares text byte by byte without a locale, so the bytes of a multi-byte UTF-8
 * character are never altered.
 */
#include "base/ascii.h"

namespace zelvane {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
  // Keeps text[i] in range, since the loop below runs over the prefix's length.
  if (text.size() < prefix.size()) return false;
  const auto lower = [](char c) {
    return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != lower(prefix[i])) return false;
  return true;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // Equal sizes make a prefix match cover the whole text.
  return a.size() == b.size() && ascii_istarts_with(a, b);
}

}  // namespace zelvane
