/*
 * Rewrites JSON5 text as plain JSON in one pass and gives the result to json::parse. The main loop
 * drops blanks and comments between tokens, sends strings through copy_string, and handles
 * trailing commas, "+", hexadecimal numbers and bare keys itself. Other characters are copied as
 * they stand, which leaves it to the JSON read to refuse what does not fit.
 */
#include "languages/ts/front/json5.h"

#include <fmt/format.h>

#include <cctype>

#include "base/error.h"
#include "json/read.h"

namespace zelvane::ts {
namespace {

// Bytes from 0x80 up count as well, so names in UTF-8 pass without being decoded.
bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// Skips white space and comments from `i`; throws for an unterminated block comment.
std::size_t skip_blank(std::string_view text, std::size_t i) {
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (text.substr(i, 2) == "//") {
      std::size_t end = text.find('\n', i);
      i = end == std::string_view::npos ? text.size() : end;
    } else if (text.substr(i, 2) == "/*") {
      std::size_t end = text.find("*/", i + 2);
      if (end == std::string_view::npos) bail("unterminated comment");
      i = end + 2;
    } else if (text.substr(i, 3) == "\xEF\xBB\xBF") {
      i += 3;
    } else {
      break;
    }
  }
  return i;
}

// Copies a quoted string starting at `i` as a JSON string; returns the index after it.
std::size_t copy_string(std::string_view text, std::size_t i, std::string& out) {
  char quote = text[i++];
  out.push_back('"');
  while (i < text.size() && text[i] != quote) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      char next = text[i + 1];
      // JSON has no escape for a single quote, so the backslash goes. Other escapes are passed on
      // as written for the JSON read to judge.
      if (next == '\'') {
        out.push_back('\'');
      } else if (next == '\n') {
        // A line continuation adds nothing.
      } else {
        out.push_back('\\');
        out.push_back(next);
      }
      i += 2;
      continue;
    }
    // Reached only inside a single-quoted string, where a double quote is plain content but would
    // end the JSON string: 'a"b' becomes "a\"b".
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      bail("line break in a string");
    } else {
      out.push_back(c);
    }
    ++i;
  }
  if (i >= text.size()) bail("unterminated string");
  out.push_back('"');
  return i + 1;
}

}  // namespace

json::Value tsconfig_json5_read(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while ((i = skip_blank(text, i)) < text.size()) {
    char c = text[i];
    if (c == '"' || c == '\'') {
      i = copy_string(text, i, out);
    } else if (c == ',') {
      std::size_t next = skip_blank(text, i + 1);
      if (next < text.size() && (text[next] == '}' || text[next] == ']')) {
        i = next;  // a trailing comma
      } else {
        out.push_back(',');
        ++i;
      }
    } else if (c == '+') {
      // Dropping the sign also suits exponents: "1e+5" becomes "1e5", the same number.
      ++i;
    } else if (text.substr(i, 2) == "0x" || text.substr(i, 2) == "0X") {
      std::size_t end = i + 2;
      unsigned long long value = 0;
      while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) {
        // Setting bit 0x20 folds letters to lower case: "0x1F" gives 1 * 16 + 15 = 31.
        value = value * 16 +
                static_cast<unsigned long long>(std::isdigit(static_cast<unsigned char>(text[end]))
                                                    ? text[end] - '0'
                                                    : (text[end] | 0x20) - 'a' + 10);
        ++end;
      }
      out += fmt::format("{}", value);
      i = end;
    } else if (is_identifier_char(c) && !(c >= '0' && c <= '9')) {
      std::size_t end = i;
      while (end < text.size() && is_identifier_char(text[end]))
        ++end;
      std::string_view word = text.substr(i, end - i);
      // A word is a key only when a colon follows, blanks and comments aside; only then does it
      // get quotes.
      std::size_t after = skip_blank(text, end);
      if (after < text.size() && text[after] == ':') {
        out += fmt::format("\"{}\"", word);
      } else {
        out.append(word);  // true, false, null; anything else fails the JSON read
      }
      i = end;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return json::parse(out);
}

}  // namespace zelvane::ts
