/*
 * Turns TOML text into sections, entries and values by recursive descent over one view, s_, with a
 * single cursor, pos_, that the readers move past what they take. document() alternates
 * blank_lines() with header() or key_value_line(), while single_value() reads one lone value. Both
 * end up in value(), which picks a reader by the next character, and array() and inline_table()
 * call it again for their items. Spaces, comments and the spelling of scalars are stored beside
 * the values, so a reader that steps over text has to hand that text on. The first failure throws
 * with its line and column.
 */
#include "toml/parser.h"

#include <cctype>
#include <cmath>
#include <limits>

#include "base/error.h"
#include "base/escapes.h"
#include "base/numbers.h"
#include "base/utf8.h"

namespace zelvane::toml {
namespace {

// The dot is left out on purpose: dotted_key() splits on it, so the key `3.14` is read as the two
// parts `3` and `14`.
bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Control characters other than tab, which TOML allows in no string and no comment.
bool is_control(char c) {
  // UTF-8 bytes from 0x80 up are negative where char is signed, and without the cast they would
  // pass as smaller than 0x20.
  const auto byte = static_cast<unsigned char>(c);
  return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

// The characters a number, boolean or date-time is made of.
bool is_token_char(char c) {
  // Letters that fit no number are taken as well, so `12abc` is read as one token and the error
  // message can quote it whole.
  return is_bare_key_char(c) || c == '+' || c == '.' || c == ':';
}

std::string control_message(char c, std::string_view where) {
  return fmt::format("control character U+{:04X} is not allowed in {}",
                     static_cast<unsigned>(static_cast<unsigned char>(c)), where);
}

// Checks digits with single underscores between them, as TOML numbers are written, and returns
// them without the underscores; empty when the text breaks that rule.
std::string plain_digits(std::string_view text, int base) {
  // `1_000` gives `1000`, while `_1`, `1__0` and `1_` give an empty string: an underscore needs a
  // digit before it, and the text must end on a digit. Empty input gives an empty string too,
  // which callers treat as a failure.
  std::string digits;
  bool after_digit = false;
  for (const char c : text) {
    if (c == '_') {
      if (!after_digit) return "";
      after_digit = false;
      continue;
    }
    // For base 8 and 2 the upper bound is computed: '0' + 8 is '8', so `7` passes and `8` does
    // not.
    const bool ok = base == 16   ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                    : base == 10 ? is_digit(c)
                                 : c >= '0' && c < static_cast<char>('0' + base);
    if (!ok) return "";
    digits += c;
    after_digit = true;
  }
  return after_digit ? digits : "";
}

}  // namespace

void fail_at(std::string_view text, size_t offset, std::string_view message) {
  offset = std::min(offset, text.size());
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    // Only the line feed counts, so a CR LF pair advances the line by one.
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  size_t column = 1;
  for (size_t i = line_start; i < offset; ++i) {
    // Count characters, not bytes: continuation bytes do not start one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  bail("TOML parse error at line {}, column {}: {}", line, column, message);
}

// Runs before any reading, so later code can copy runs of bytes without checking them again. The
// offset reported is that of the first byte after the valid prefix.
void Parser::check_utf8() const {
  const size_t valid = valid_utf8_prefix(s_);
  if (valid < s_.size()) fail_at_offset(valid, "the text is not valid UTF-8");
}

// Each turn of the loop takes the blank lines and comments before an item, then one header or one
// key line through its line break, so the next turn starts at the beginning of a line. Text found
// before the end of the input belongs to no item and becomes `trailing`.
ParsedText Parser::document() {
  // Keys keep their offsets in 32 bits.
  if (s_.size() >= kNoOffset) bail("TOML text of {} bytes is too large", s_.size());
  check_utf8();
  ParsedText out;
  if (looking_at("\xEF\xBB\xBF")) {
    out.bom = true;
    pos_ = 3;
  }
  // Section 0 exists before any header is read. Keys above the first header go into it through
  // sections.back(), and the tree builder relies on it being the root table's section.
  out.sections.emplace_back();
  while (true) {
    std::string leading = blank_lines();
    if (at_end()) {
      out.trailing = std::move(leading);
      break;
    }
    if (peek() == '[') {
      Section section = header();
      section.leading = std::move(leading);
      out.sections.push_back(std::move(section));
    } else {
      Entry entry = key_value_line();
      entry.leading = std::move(leading);
      out.sections.back().entries.push_back(std::move(entry));
    }
  }
  return out;
}

// Unlike document(), this accepts no comments around the value, since skip_space passes only over
// spaces, tabs and line breaks. Anything left after the value is an error.
Value Parser::single_value() {
  check_utf8();
  const auto skip_space = [&] {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      if (peek() == '\r') {
        // line_break() is used for a carriage return so that one without a line feed is refused
        // here as well.
        line_break();
      } else {
        ++pos_;
      }
    }
  };
  skip_space();
  Value result = value(1);
  skip_space();
  if (!at_end()) fail("expected the end of the text after the value");
  return result;
}

std::string Parser::spaces() {
  const size_t start = pos_;
  while (!at_end() && (s_[pos_] == ' ' || s_[pos_] == '\t'))
    ++pos_;
  return std::string(s_.substr(start, pos_ - start));
}

// Blank lines, comment lines and the indentation of the next line: what may stand before a key,
// a header or an array element.
std::string Parser::blank_lines() {
  // The text is returned exactly as it stood, comments included, by cutting it out of the input
  // once the cursor has stopped.
  const size_t start = pos_;
  while (!at_end()) {
    const char c = s_[pos_];
    if (c == ' ' || c == '\t') {
      ++pos_;
    } else if (c == '#') {
      comment();
    } else if (c == '\n' || c == '\r') {
      line_break();
    } else {
      break;
    }
  }
  return std::string(s_.substr(start, pos_ - start));
}

// Expects the cursor on the `#` and stops before the line break, which the caller takes. A
// carriage return without a line feed does not end the comment: it counts as a control character
// and fails.
void Parser::comment() {
  ++pos_;
  while (!at_end()) {
    const char c = s_[pos_];
    if (c == '\n' || (c == '\r' && peek(1) == '\n')) return;
    if (is_control(c)) fail(control_message(c, "a comment"));
    ++pos_;
  }
}

// Expects the cursor on a line feed or a carriage return, as any other character ends in the
// carriage-return message.
void Parser::line_break() {
  if (peek() == '\n') {
    ++pos_;
  } else if (peek() == '\r' && peek(1) == '\n') {
    pos_ += 2;
  } else {
    fail("a carriage return must be followed by a line feed");
  }
}

// Spaces, a comment and the line break that end a line (or the end of the text).
std::string Parser::line_end(std::string_view after_what) {
  // The line break is part of the returned text, so the caller keeps whether the line ended in LF,
  // in CR LF or at the end of the input.
  const size_t start = pos_;
  spaces();
  if (peek() == '#') comment();
  if (!at_end()) {
    if (peek() != '\n' && peek() != '\r')
      fail(fmt::format("expected a line break after {}", after_what));
    line_break();
  }
  return std::string(s_.substr(start, pos_ - start));
}

// The two brackets of `[[` must touch. In `[ [a]]` the second one is met by simple_key(), which
// finds no key there and fails. The closing `]]` is held to the same rule.
Section Parser::header() {
  Section section;
  ++pos_;
  const bool array = peek() == '[';
  if (array) ++pos_;
  section.kind = array ? SectionKind::ArrayOfTables : SectionKind::Table;
  section.key = dotted_key();
  if (array ? !looking_at("]]") : peek() != ']') {
    fail(array ? "expected `]]` to close the array-of-tables header"
               : "expected `]` to close the table header");
  }
  pos_ += array ? 2 : 1;
  section.trailing = line_end("the table header");
  return section;
}

Entry Parser::key_value_line() {
  Entry entry;
  entry.key = dotted_key();
  if (peek() != '=') fail("expected `=` after the key");
  ++pos_;
  std::string before = spaces();
  entry.value = value(1);
  // The spaces are attached after value() has returned, because the assignment replaces the whole
  // value along with its decoration. Spaces after the value go to `after`, so `trailing` starts at
  // the comment or the line break.
  entry.value.decor_.before = std::move(before);
  entry.value.decor_.after = spaces();
  entry.trailing = line_end("the value");
  return entry;
}

// Reads at least one part and goes on only after a dot. For `a . "b"` the spaces around the dot
// are kept as `after` of the first part and `before` of the second. The cursor ends on the first
// character that is neither space nor dot, which the caller has to check.
DottedKey Parser::dotted_key() {
  DottedKey key;
  while (true) {
    Key& part = key.emplace_back();
    part.before = spaces();
    simple_key(part);
    part.after = spaces();
    if (peek() != '.') return key;
    ++pos_;
  }
}

// The offset is taken after dotted_key() has skipped the spaces, so later errors about this key
// point at its first character. Quoted keys also keep their spelling in `text`, quotes included,
// and may be empty. A bare key needs at least one character, and `text` is not set for it.
void Parser::simple_key(Key& key) {
  key.offset = static_cast<uint32_t>(pos_);
  const size_t start = pos_;
  const char c = peek();
  if (c == '"' || c == '\'') {
    // Without this check `"""` would be read as the empty key `""` followed by a stray quote, with
    // a less helpful message.
    if (looking_at(c == '"' ? "\"\"\"" : "'''")) fail("a key cannot be a multi-line string");
    key.name = c == '"' ? basic_string() : literal_string();
    key.text = std::string(s_.substr(start, pos_ - start));
    return;
  }
  while (!at_end() && is_bare_key_char(s_[pos_]))
    ++pos_;
  if (pos_ == start)
    fail(at_end() ? "expected a key, found the end of the text" : "expected a key");
  key.name = std::string(s_.substr(start, pos_ - start));
}

// `depth` is the level a container starting here would have: 1 for the value of a key line, one
// more inside each array or inline table. Scalars are accepted at any depth.
Value Parser::value(int depth) {
  if (at_end()) fail("expected a value, found the end of the text");
  // The check comes before the recursive call, which bounds the stack used for input such as a
  // long run of `[`. Exactly kMaxDepth levels are still accepted.
  if ((peek() == '[' || peek() == '{') && depth > kMaxDepth) {
    fail(fmt::format("arrays and inline tables nest deeper than {} levels", kMaxDepth));
  }
  switch (peek()) {
    case '"':
    case '\'':
      return string_value();
    case '[':
      return array(depth);
    case '{':
      return inline_table(depth);
    default:
      return scalar();
  }
}

Value Parser::string_value() {
  const size_t start = pos_;
  std::string text;
  // The triple quotes are tested first, since a single-quote test would take `"""` for an empty
  // string. The decoded text and the spelling from the input are both handed to the value.
  if (looking_at("\"\"\"") || looking_at("'''")) {
    text = multiline_string(peek());
  } else if (peek() == '"') {
    text = basic_string();
  } else {
    text = literal_string();
  }
  return Value(ValueKind::String, std::move(text), std::string(s_.substr(start, pos_ - start)));
}

// Copies whole runs and then looks at the character that stopped the run: the closing quote, a
// backslash, a line break or another control character. The cursor starts on the opening quote and
// ends after the closing one.
std::string Parser::basic_string() {
  ++pos_;
  std::string out;
  while (true) {
    out += take_plain_run('"');
    if (at_end()) fail("expected `\"` to close the string, found the end of the text");
    const char c = s_[pos_];
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c == '\\') {
      escape(out);
    } else if (c == '\n' || c == '\r') {
      fail("expected `\"` to close the string before the line ends");
    } else {
      fail(control_message(c, "a string"));
    }
  }
}

// Backslashes have no meaning here, so the content is cut out of the input in one piece: 'C:\new'
// keeps its backslash.
std::string Parser::literal_string() {
  ++pos_;
  const size_t start = pos_;
  while (true) {
    if (at_end()) fail("expected `'` to close the string, found the end of the text");
    const char c = s_[pos_];
    if (c == '\'') break;
    if (c == '\n' || c == '\r') fail("expected `'` to close the string before the line ends");
    if (is_control(c)) fail(control_message(c, "a string"));
    ++pos_;
  }
  std::string out(s_.substr(start, pos_ - start));
  ++pos_;
  return out;
}

// A multi-line string: a line break right after the opening quotes is left out, and line breaks
// read as "\n". Basic strings (quote `"`) also take escapes and line-ending backslashes.
std::string Parser::multiline_string(char quote) {
  pos_ += 3;
  if (peek() == '\n' || peek() == '\r') line_break();
  std::string out;
  while (true) {
    if (at_end()) {
      fail(fmt::format("expected `{0}{0}{0}` to close the string, found the end of the text",
                       quote));
    }
    const char c = s_[pos_];
    if (c == quote) {
      // One or two quotes are ordinary text, so the loop goes on when closing_quotes() returns
      // false.
      if (closing_quotes(quote, out)) return out;
    } else if (c == '\\' && quote == '"') {
      // A backslash that ends a line trims the line break and the white space after it.
      size_t next = pos_ + 1;
      // Looks ahead without moving the cursor, because a backslash followed by spaces but no line
      // break is an escape error that should be reported at the backslash.
      while (next < s_.size() && (s_[next] == ' ' || s_[next] == '\t'))
        ++next;
      if (next < s_.size() && (s_[next] == '\n' || s_[next] == '\r')) {
        pos_ = next;
        // Blank lines are swallowed too. A line `a \` followed by an empty line and `   b` reads
        // as "a b", the one space being that before the backslash.
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
          if (peek() == ' ' || peek() == '\t') {
            ++pos_;
          } else {
            line_break();
          }
        }
      } else {
        escape(out);
      }
    } else if (c == '\n' || c == '\r') {
      line_break();
      out += '\n';
    } else if (is_control(c)) {
      fail(control_message(c, "a string"));
    } else {
      // The run is not empty, since the branches above have dealt with the characters that stop
      // it, so the loop moves forward.
      out += take_plain_run(quote);
    }
  }
}

// The characters up to the next quote, line break or control character, and for a basic string
// (its quote is `"`) the next backslash.
std::string_view Parser::take_plain_run(char quote) {
  const size_t start = pos_;
  while (!at_end()) {
    const char c = s_[pos_];
    if (c == quote || (c == '\\' && quote == '"') || is_control(c)) break;
    ++pos_;
  }
  return s_.substr(start, pos_ - start);
}

// At a run of quotes in a multi-line string: three close it, and up to two more before them
// belong to the text. Returns whether the string ended.
bool Parser::closing_quotes(char quote, std::string& out) {
  // With `a"""""` the count is 5: two quotes go into the text and three close the string, giving
  // `a""`. At six or more the error points at the sixth quote, the first that can have no place.
  size_t count = 0;
  while (peek(count) == quote)
    ++count;
  if (count >= 3) {
    if (count > 5) {
      fail_at_offset(pos_ + 5, "too many quotes at the end of a multi-line string");
    }
    out.append(count - 3, quote);
    pos_ += count;
    return true;
  }
  out.append(count, quote);
  pos_ += count;
  return false;
}

// Starts on the backslash and ends after the last character of the escape. Errors are reported at
// `start`, the backslash, even when a later digit is at fault.
void Parser::escape(std::string& out) {
  const size_t start = pos_;
  ++pos_;
  const char c = peek();
  if (const std::optional<char> escaped = short_escaped_char(c)) {
    out += *escaped;
    ++pos_;
    return;
  }
  switch (c) {
    case 'u':
    case 'U': {
      const size_t digits = c == 'u' ? 4 : 8;
      uint32_t code = 0;
      // The cursor stays on the `u` or `U` while the digits are read with peek(i). Eight
      // hexadecimal digits fill exactly 32 bits, so `code` cannot overflow.
      for (size_t i = 1; i <= digits; ++i) {
        const char h = peek(i);
        if (!std::isxdigit(static_cast<unsigned char>(h))) {
          fail_at_offset(start,
                         fmt::format("expected {} hexadecimal digits after `\\{}`", digits, c));
        }
        // Setting bit 0x20 turns an upper-case letter into lower case: `E` becomes `e`, which
        // gives 4 + 10 = 14.
        code = code * 16 + static_cast<uint32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
      }
      // Surrogates are refused because UTF-8 has no encoding for them, and nothing lies above
      // 0x10FFFF.
      if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        fail_at_offset(
            start, fmt::format("`{}` is not a Unicode scalar value", s_.substr(start, digits + 2)));
      }
      append_utf8(out, static_cast<char32_t>(code));
      // This leaves the cursor on the last digit, and the increment after the switch steps past
      // it.
      pos_ += digits;
      break;
    }
    default:
      if (c >= ' ' && c < 0x7F) {
        fail_at_offset(start, fmt::format("invalid escape sequence `\\{}`", c));
      }
      fail_at_offset(start, "invalid escape sequence");
  }
  ++pos_;
}

// Arrays allow blank lines and comments between their elements.
Value Parser::array(int depth) {
  ++pos_;
  // White space before `]` has two homes: after an element it is that element's `after`, while in
  // an empty array or after a trailing comma it is the array's `trailing_`.
  Value array = Value::array();
  while (true) {
    std::string before = blank_lines();
    if (at_end()) fail("expected `]` to close the array, found the end of the text");
    if (peek() == ']') {
      array.trailing_ = std::move(before);
      ++pos_;
      return array;
    }
    Value item = value(depth + 1);
    item.decor_.before = std::move(before);
    item.decor_.after = blank_lines();
    // The depth is passed on before the item is moved away on the next line.
    array.raise_depth(item);
    array.items_.push_back(std::move(item));
    if (at_end()) fail("expected `]` to close the array, found the end of the text");
    if (peek() == ',') {
      ++pos_;
      // Set at each comma and cleared if `]` follows an element directly, so `[1, 2]` ends with
      // false and `[1, 2,]` keeps true.
      array.trailing_comma_ = true;
    } else if (peek() == ']') {
      ++pos_;
      array.trailing_comma_ = false;
      return array;
    } else {
      fail("expected `,` or `]` after an array element");
    }
  }
}

Value Parser::inline_table(int depth) {
  ++pos_;
  Value table = Value::inline_table();
  // Only peeks, so the spaces stay for the reader that stores them. It is called where a line
  // break is likely, to give a clearer message than a missing key or comma.
  const auto no_line_break = [&] {
    size_t next = pos_;
    while (next < s_.size() && (s_[next] == ' ' || s_[next] == '\t'))
      ++next;
    if (next < s_.size() && (s_[next] == '\n' || s_[next] == '\r')) {
      fail_at_offset(next, "an inline table must be written on one line");
    }
  };
  no_line_break();
  const size_t open = pos_;
  std::string space = spaces();
  if (peek() == '}') {
    table.trailing_ = std::move(space);
    ++pos_;
    return table;
  }
  // The spaces were read only to recognise `{ }`. Going back lets dotted_key() store them as
  // `before` of the first key.
  pos_ = open;
  while (true) {
    DottedKey key = dotted_key();
    if (peek() != '=') fail("expected `=` after the key");
    ++pos_;
    std::string before = spaces();
    Value item = value(depth + 1);
    item.decor_.before = std::move(before);
    item.decor_.after = spaces();
    table.raise_depth(item);
    // keys_ and items_ grow together, and the tree builder pairs them by index. A dotted key such
    // as `a.b` stays one key with one item here; duplicates are not looked for at this stage.
    table.keys_.push_back(std::move(key));
    table.items_.push_back(std::move(item));
    if (at_end()) fail("expected `}` to close the inline table, found the end of the text");
    if (peek() == '}') {
      ++pos_;
      return table;
    }
    if (peek() != ',') {
      no_line_break();
      fail("expected `,` or `}` after an inline-table entry");
    }
    ++pos_;
    no_line_break();
    const size_t comma = pos_;
    spaces();
    if (peek() == '}') fail("a trailing comma is not allowed in an inline table");
    // As after the opening brace, the spaces go back to the next key.
    pos_ = comma;
  }
}

// A boolean, number or date-time: a run of token characters, with one space allowed between
// the date and the time of a date-time.
Value Parser::scalar() {
  const size_t start = pos_;
  const auto take_token = [&] {
    while (!at_end() && is_token_char(s_[pos_]))
      ++pos_;
  };
  take_token();
  const auto looks_like_date = [&](std::string_view t) {
    return t.size() == 10 && is_digit(t[0]) && is_digit(t[1]) && is_digit(t[2]) && is_digit(t[3]) &&
           t[4] == '-';
  };
  // The space is taken only between ten date-shaped characters and a digit. `1979-05-27 07:32:00`
  // becomes one token, while in `1979-05-27 # note` the space is left for the caller.
  if (looks_like_date(s_.substr(start, pos_ - start)) && peek() == ' ' && is_digit(peek(1))) {
    ++pos_;
    take_token();
  }
  const std::string_view token = s_.substr(start, pos_ - start);
  if (token.empty()) fail("expected a value");
  if (token == "true" || token == "false") {
    return Value(ValueKind::Boolean, token == "true", std::string(token));
  }
  // Five characters are enough, so that a malformed date such as `1979-5-27` is reported as a date
  // and not as a number.
  const bool date_like = token.size() >= 5 && is_digit(token[0]) && is_digit(token[1]) &&
                         is_digit(token[2]) && is_digit(token[3]) && token[4] == '-';
  const bool time_like =
      token.size() >= 3 && is_digit(token[0]) && is_digit(token[1]) && token[2] == ':';
  if (date_like || time_like) return date_time(token, start);
  return number(token, start);
}

// Walks the token with one index, `i`, which the lambdas share and advance. Fields have fixed
// widths, so `7:05` is refused. `kind` starts as a local time and is widened step by step as a
// date, a time and an offset are found. Errors are reported at the start of the token.
Value Parser::date_time(std::string_view token, size_t start) {
  size_t i = 0;
  const bool has_date = token.size() > 4 && token[4] == '-';
  const char* noun =
      has_date ? (token.find(':') != std::string_view::npos ? "date-time" : "date") : "time";
  const auto fail_here = [&](std::string_view reason) {
    fail_at_offset(start, fmt::format("invalid {} `{}`: {}", noun, token, reason));
  };
  const auto digits = [&](size_t count) {
    int number = 0;
    for (size_t k = 0; k < count; ++k, ++i) {
      if (i >= token.size() || !is_digit(token[i]))
        fail_here(fmt::format("expected {} digits", count));
      number = number * 10 + (token[i] - '0');
    }
    return number;
  };
  const auto expect = [&](char c) {
    if (i >= token.size() || token[i] != c) fail_here(fmt::format("expected `{}`", c));
    ++i;
  };
  const auto time = [&] {
    Time t;
    t.hour = digits(2);
    expect(':');
    t.minute = digits(2);
    expect(':');
    t.second = digits(2);
    if (t.hour > 23) fail_here("the hour must be 00 to 23");
    if (t.minute > 59) fail_here("the minute must be 00 to 59");
    if (t.second > 60) fail_here("the second must be 00 to 60");
    if (i < token.size() && token[i] == '.') {
      ++i;
      if (i >= token.size() || !is_digit(token[i])) fail_here("expected digits after `.`");
      // The first digit is worth 100,000,000 ns, so `.25` gives 200,000,000 + 50,000,000. After
      // nine digits the scale has reached 0, and further digits are accepted but add nothing.
      int scale = 100'000'000;
      for (; i < token.size() && is_digit(token[i]); ++i, scale /= 10) {
        t.nanosecond += (token[i] - '0') * scale;
      }
    }
    return t;
  };

  DateTime fields;
  ValueKind kind = ValueKind::LocalTime;
  if (has_date) {
    Date d;
    d.year = digits(4);
    expect('-');
    d.month = digits(2);
    expect('-');
    d.day = digits(2);
    // The month is checked first because the day limit is looked up by month.
    if (d.month < 1 || d.month > 12) fail_here("the month must be 01 to 12");
    if (d.day < 1 || d.day > days_in_month(d.year, d.month)) {
      fail_here(fmt::format("the day must be 01 to {}", days_in_month(d.year, d.month)));
    }
    fields.date = d;
    kind = ValueKind::LocalDate;
    if (i < token.size()) {
      if (token[i] != 'T' && token[i] != 't' && token[i] != ' ') {
        fail_here("expected `T` or a space between the date and the time");
      }
      ++i;
      fields.time = time();
      kind = ValueKind::LocalDateTime;
      if (i < token.size()) {
        if (token[i] == 'Z' || token[i] == 'z') {
          ++i;
          fields.offset_minutes = 0;
        } else if (token[i] == '+' || token[i] == '-') {
          const int sign = token[i] == '-' ? -1 : 1;
          ++i;
          const int hours = digits(2);
          expect(':');
          const int minutes = digits(2);
          if (hours > 23 || minutes > 59) fail_here("the offset must be at most 23:59");
          // `-05:30` gives -(5 * 60 + 30) = -330, the sign covering the minutes as well.
          fields.offset_minutes = sign * (hours * 60 + minutes);
        } else {
          fail_here("expected `Z` or an offset such as `+01:00`");
        }
        kind = ValueKind::OffsetDateTime;
      }
    }
  } else {
    fields.time = time();
  }
  // Catches leftovers such as the `Z` in `07:32:00Z`, because an offset is read only after a date.
  if (i != token.size()) fail_here("unexpected text after it");
  return Value(kind, fields, std::string(token));
}

// Decides between inf or nan, an integer with a base prefix, a float and a decimal integer. This
// is also the last stop of scalar(), so a bare word such as `yes` fails here with a message
// listing what a value may be.
Value Parser::number(std::string_view token, size_t start) {
  const auto fail_number = [&](std::string_view reason) {
    fail_at_offset(start, fmt::format("invalid number `{}`: {}", token, reason));
  };
  std::string_view body = token;
  const bool negative = body.starts_with('-');
  const bool signed_ = negative || body.starts_with('+');
  if (signed_) body.remove_prefix(1);
  if (body.empty() || (!is_digit(body[0]) && body[0] != '.')) {
    if (body != "inf" && body != "nan") {
      fail_at_offset(start, fmt::format("invalid value `{}`: expected a string, number, boolean, "
                                        "date-time, array or inline table",
                                        token));
    }
    const double magnitude = body == "inf" ? std::numeric_limits<double>::infinity()
                                           : std::numeric_limits<double>::quiet_NaN();
    return Value(ValueKind::Float, negative ? -magnitude : magnitude, std::string(token));
  }
  int base = 10;
  // The prefix is tested before the search for `e`, since `0xfe` would otherwise be taken for a
  // float.
  if (body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
    base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
    if (signed_) fail_number("hexadecimal, octal and binary integers take no sign");
    body.remove_prefix(2);
  } else if (body.find_first_of(".eE") != std::string_view::npos) {
    return floating(token, start);
  }
  const std::string digits = plain_digits(body, base);
  if (digits.empty()) {
    fail_number(body.empty() ? "expected digits"
                             : "expected digits, with single underscores only between digits");
  }
  if (base == 10 && digits.size() > 1 && digits[0] == '0') {
    fail_number("leading zeros are not allowed");
  }
  // Accumulate the magnitude; the most negative integer has no positive counterpart.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t magnitude = 0;
  for (const char c : digits) {
    const uint64_t digit = is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
    // Tests before multiplying, so the unsigned arithmetic cannot wrap. For a positive decimal at
    // 922337203685477580, a next digit 7 gives (limit - 7) / 10 = 922337203685477580 and passes,
    // while 8 gives one less and fails.
    if (magnitude > (limit - digit) / base) fail_number("it does not fit in 64 bits");
    magnitude = magnitude * base + digit;
  }
  // Negating in unsigned arithmetic covers a magnitude of 2^63, which has no positive int64_t to
  // negate.
  const int64_t number =
      negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return Value(ValueKind::Integer, number, std::string(token));
}

// Checks the grammar piece by piece and builds a plain spelling for parse_f64(): `-1_000.5e+3`
// becomes `-1000.5e3`. A plus sign is dropped in both places, while the value keeps the token as
// written.
Value Parser::floating(std::string_view token, size_t start) {
  const auto fail_float = [&](std::string_view reason) {
    fail_at_offset(start, fmt::format("invalid float `{}`: {}", token, reason));
  };
  std::string_view body = token;
  std::string plain;
  if (body.starts_with('-')) plain += '-';
  if (body.starts_with('-') || body.starts_with('+')) body.remove_prefix(1);

  const size_t e = body.find_first_of("eE");
  const std::string_view mantissa = body.substr(0, e);
  const size_t dot = mantissa.find('.');
  // Without a dot, `dot` is npos and substr() takes the whole mantissa, so `1e5` gives `1`. For
  // `.5` this part is empty and refused.
  const std::string whole = plain_digits(mantissa.substr(0, dot), 10);
  if (whole.empty()) fail_float("expected digits before the fraction or exponent");
  if (whole.size() > 1 && whole[0] == '0') fail_float("leading zeros are not allowed");
  plain += whole;
  if (dot != std::string_view::npos) {
    const std::string fraction = plain_digits(mantissa.substr(dot + 1), 10);
    if (fraction.empty()) fail_float("expected digits after `.`");
    plain += '.' + fraction;
  }
  if (e != std::string_view::npos) {
    std::string_view exponent = body.substr(e + 1);
    const bool negative = exponent.starts_with('-');
    if (negative || exponent.starts_with('+')) exponent.remove_prefix(1);
    // The leading-zero rule is not applied to the exponent, so `1e06` is accepted.
    const std::string digits = plain_digits(exponent, 10);
    if (digits.empty()) fail_float("expected digits in the exponent");
    plain += negative ? "e-" : "e";
    plain += digits;
  }
  // Correctly rounded; too large a magnitude gives an infinity, too small a zero.
  const double number = parse_f64(plain);
  return Value(ValueKind::Float, number, std::string(token));
}

}  // namespace zelvane::toml
