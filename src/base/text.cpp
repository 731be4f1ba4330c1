/*
 * Offers text helpers over UTF-8 bytes: character classes, case mapping, trimming, splitting,
 * joining, padding, quoting and escaping. The character classes answer for ASCII by plain
 * comparison and ask ICU about the rest. Trimming and splitting by white space decode characters,
 * while splitting on a separator and trimming by a set of characters compare single bytes.
 * Functions that return views return pieces of their argument, so the caller must keep that text
 * alive.
 */
#include "base/text.h"

#include <fmt/format.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include "base/error.h"
#include "base/utf8.h"

namespace zelvane {
namespace {

enum class CaseMapping { Upper, Lower };

// Ill-formed text is repaired first, so that ICU is given valid UTF-8. `source` may then point
// into `repaired`, which has to live until the ICU call is done; valid text is mapped without that
// copy.
std::string map_case(std::string_view text, CaseMapping mapping) {
  const bool valid = is_valid_utf8(text);
  const std::string repaired = valid ? std::string() : utf8_lossy(text);
  const std::string_view source = valid ? text : std::string_view(repaired);

  std::string out;
  out.reserve(source.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale is the root locale: no Turkish dotted i or Greek accent rules.
  const icu::StringPiece piece(source.data(), static_cast<int32_t>(source.size()));
  if (mapping == CaseMapping::Upper) {
    icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
  } else {
    icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
  }
  if (U_FAILURE(status)) bail("case mapping failed: {}", u_errorName(status));
  return out;
}

// Rust's notion of a printable character: everything but separators other than the space,
// control, format, surrogate, private-use and unassigned characters.
bool is_printable(char32_t c) {
  if (c < 0x20) return false;
  // 0x7F is left to the lookup below, which classes it as a control character.
  if (c < 0x7F) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return false;
    default:
      return true;
  }
}

bool is_grapheme_extend(char32_t c) {
  return c >= 0x300 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
}

bool is_ascii_whitespace(unsigned char b) {
  return b == ' ' || (b >= '\t' && b <= '\r');
}

// The offset just past the last character of `text` that is not white space. Walks back over
// ASCII bytes without decoding; a run of non-ASCII bytes is decoded forward on its own, which
// gives the characters a decoding of the whole text gives, since an ASCII byte always stands
// alone (an ill-formed sequence never takes one in).
size_t end_of_content(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    const auto byte = static_cast<unsigned char>(text[end - 1]);
    if (byte < 0x80) {
      if (!is_ascii_whitespace(byte)) return end;
      --end;
      continue;
    }
    size_t start = end - 1;
    while (start > 0 && static_cast<unsigned char>(text[start - 1]) >= 0x80)
      --start;
    const std::string_view run = text.substr(start, end - start);
    // Zero means that the whole run is white space, since any other character would set an end of
    // at least 1. For "a" followed by U+00A0 the run is the last two bytes, `content` stays 0,
    // `end` drops to 1, and the next round returns 1 at the `a`.
    size_t content = 0;
    for (const Utf8Char c : Utf8Chars(run)) {
      if (!is_whitespace(c.code_point)) content = c.offset + c.length;
    }
    if (content > 0) return start + content;
    end = start;
  }
  return 0;
}

template <typename Item>
std::string join_items(std::span<const Item> items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

}  // namespace

bool is_alphabetic(char32_t c) {
  // Setting bit 0x20 folds A to Z onto a to z. The neighbours `@` and `[` become a backtick and
  // `{`, just outside the range.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  // Takes in letter numbers and fractions, such as U+2167 and U+00BD, besides decimal digits.
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

bool is_alphanumeric(char32_t c) {
  return is_alphabetic(c) || is_numeric(c);
}

bool is_whitespace(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool starts_with_uppercase(std::string_view text) {
  return !text.empty() && is_uppercase(decode_utf8(text, 0).code_point);
}

std::string to_upper(std::string_view text) {
  return map_case(text, CaseMapping::Upper);
}

std::string to_lower(std::string_view text) {
  return map_case(text, CaseMapping::Lower);
}

std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

std::string_view trim_start(std::string_view text) {
  size_t start = 0;
  // ASCII is skipped byte by byte. The first non-ASCII byte ends this loop, and decoding can start
  // there because what came before was whole ASCII characters.
  while (start < text.size()) {
    const auto byte = static_cast<unsigned char>(text[start]);
    if (byte >= 0x80) break;
    if (!is_ascii_whitespace(byte)) return text.substr(start);
    ++start;
  }
  for (const Utf8Char c : Utf8Chars(text.substr(start))) {
    if (!is_whitespace(c.code_point)) return text.substr(start + c.offset);
  }
  // An empty view at the end of the argument rather than a default one, so that its pointer still
  // belongs to the text.
  return text.substr(text.size());
}

std::string_view trim_end(std::string_view text) {
  return text.substr(0, end_of_content(text));
}

std::string_view trim_chars(std::string_view text, std::string_view chars) {
  size_t start = text.find_first_not_of(chars);
  if (start == std::string_view::npos) return text.substr(text.size());
  // A byte outside the set was found above, so the search from the back finds one too and the
  // subtraction can't wrap.
  return text.substr(start, text.find_last_not_of(chars) - start + 1);
}

std::string_view trim_ascii(std::string_view text) {
  return trim_chars(text, " \t\n\v\f\r");
}

std::string_view trim_ascii_start(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t\n\v\f\r");
  return text.substr(start == std::string_view::npos ? text.size() : start);
}

std::string_view trim_line_blanks(std::string_view text) {
  return trim_chars(text, " \t\r\n");
}

std::vector<std::string_view> split_on(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    // With no separator left, `end` is npos, which substr takes as the rest of the text. Empty
    // pieces are kept: "a,," gives "a", "" and "", and empty text gives one empty piece.
    pieces.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  // npos stands for being between words, so a run of white space adds no empty pieces. A word
  // still open at the end of the text is added after the loop.
  size_t start = std::string_view::npos;
  for (Utf8Char c : Utf8Chars(text)) {
    if (is_whitespace(c.code_point)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, c.offset - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = c.offset;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

// Splits at separators found while no bracket is open and trims each piece: "a, f(b, c), d" with
// round brackets gives "a", "f(b, c)" and "d". An empty piece before a separator is kept but an
// empty last one is dropped, so "a,,b," gives "a", "" and "b", and empty text gives no pieces.
std::vector<std::string> split_outside_brackets(std::string_view text, char separator,
                                                std::string_view opening,
                                                std::string_view closing) {
  std::vector<std::string> pieces;
  long depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == separator && depth == 0) {
      pieces.emplace_back(trim(text.substr(start, i - start)));
      start = i + 1;
    } else if (opening.find(c) != std::string_view::npos) {
      ++depth;
    } else if (closing.find(c) != std::string_view::npos) {
      --depth;
    }
  }
  const std::string_view last = trim(text.substr(start));
  if (!last.empty()) pieces.emplace_back(last);
  return pieces;
}

std::string join(std::span<const std::string> items, std::string_view separator) {
  return join_items(items, separator);
}

std::string join(std::span<const std::string_view> items, std::string_view separator) {
  return join_items(items, separator);
}

size_t char_count(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count)
    i += decode_utf8(text, i).length;
  return count;
}

// The width counts characters, not bytes or screen columns: U+00E9 padded to 4 gets three spaces.
// Text that is already wider is returned whole.
std::string pad_right(std::string_view text, size_t width) {
  std::string out(text);
  const size_t count = char_count(text);
  if (count < width) out.append(width - count, ' ');
  return out;
}

std::string pad_left(std::string_view text, size_t width) {
  const size_t count = char_count(text);
  std::string out(count < width ? width - count : 0, ' ');
  out.append(text);
  return out;
}

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const Utf8Char c : Utf8Chars(text)) {
    switch (c.code_point) {
      // `continue` moves the enclosing loop on to the next character, so an escape written here
      // skips the checks after the switch.
      case U'\0':
        out += "\\0";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'"':
        out += "\\\"";
        continue;
      default:
        break;
    }
    if (is_grapheme_extend(c.code_point) || !is_printable(c.code_point)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c.code_point));
    } else {
      // Re-encoding rather than copying turns an ill-formed sequence into U+FFFD.
      append_utf8(out, c.code_point);
    }
  }
  out.push_back('"');
  return out;
}

std::string rust_string_literal(std::string_view text) {
  return debug_quote(text);
}

std::string plural(size_t count, std::string_view noun) {
  if (count == 1) return fmt::format("1 {}", noun);
  return fmt::format("{} {}s", count, noun);
}

std::string count_noun(size_t count, std::string_view noun) {
  return plural(count, noun);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` would be found at `start` again and again without moving it, and the loop
  // would not end.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  // The search goes on in the original text after the replaced piece, so `to` is never searched
  // itself: replacing "aa" by "b" in "aaa" gives "ba".
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

// One pass over the input, so the `&` of an inserted entity is not escaped again. An apostrophe
// stays as it is, which suits element text and double-quoted attributes but not single-quoted
// ones.
std::string xml_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace zelvane
