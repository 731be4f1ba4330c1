/*
 * Turns paths into text and back. path_utf8 refuses bytes that are not UTF-8, while
 * escape_path_text takes any bytes. It writes a backslash only as the start of an escape, which
 * lets unescape_path_text undo it without ambiguity.
 */
#include "base/path_text.h"

#include <fmt/format.h>

#include "base/error.h"
#include "base/utf8.h"

namespace zelvane {

namespace {

// Uppercase digits give -1, since escape_path_text writes only lowercase ones.
int lower_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string path_utf8(const std::filesystem::path& path) {
  if (!is_valid_utf8(path.native())) throw Error("path contains invalid UTF-8 characters");
  return path.native();
}

std::string escape_path_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t length = utf8_sequence_length(bytes.substr(i));
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // Longer sequences are copied whole and never reach the switch; a length of 0 marks a byte
    // outside UTF-8, which is escaped alone below.
    if (length > 1) {
      text.append(bytes.substr(i, length));
      i += length;
      continue;
    }
    switch (byte) {
      case '\\':
        text += "\\\\";
        break;
      case '\n':
        text += "\\n";
        break;
      case '\r':
        text += "\\r";
        break;
      case '\t':
        text += "\\t";
        break;
      default:
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
          text += fmt::format("\\x{:02x}", byte);
        } else {
          text += static_cast<char>(byte);
        }
    }
    ++i;
  }
  return text;
}

std::string unescape_path_text(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Past the end, the NUL matches no escape, so a last backslash is kept.
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c != '\\') {
      bytes += c;
    } else if (next == '\\') {
      bytes += '\\';
      ++i;
    } else if (next == 'n' || next == 'r' || next == 't') {
      bytes += next == 'n' ? '\n' : next == 'r' ? '\r' : '\t';
      ++i;
    } else if (next == 'x' && i + 3 < text.size() && lower_hex_digit(text[i + 2]) >= 0 &&
               lower_hex_digit(text[i + 3]) >= 0) {
      // The digits ff give 15 * 16 + 15 = 255.
      bytes += static_cast<char>(lower_hex_digit(text[i + 2]) * 16 + lower_hex_digit(text[i + 3]));
      i += 3;
    } else {
      // Only the backslash is added; the character after it is read as ordinary text in the next
      // round.
      bytes += c;
    }
  }
  return bytes;
}

}  // namespace zelvane
