/*
 * Pulls typed values out of JSON text in memory by moving one position, `pos_`, forward over it.
 * The typed readers peek at the next byte, report a type error if it cannot start their value, and
 * otherwise let `scalar` cut out the slice that json::parse judges. Containers run `enter`, then
 * `next_element` or `next_key` before each entry, then `leave`, while callbacks read the entries.
 * A callback must consume exactly one value, since the loop then expects a comma or the closing
 * bracket.
 */
#include "json/field_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/error.h"
#include "json/read.h"
#include "json/string_scan.h"

namespace zelvane::app_record {
namespace {

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// Moves `i` past a run of digits of `text`.
void skip_digits(std::string_view text, std::size_t& i) {
  while (i < text.size() && is_digit(text[i]))
    ++i;
}

// The end of the number that starts at `start`, as the JSON grammar reads it; one byte further
// when the grammar breaks off inside it, so that the reader names the fault.
std::size_t number_end(std::string_view text, std::size_t start) {
  // In `12.5,` the scan stops at the comma and returns 4. In `1.x` no digit follows the point, so
  // it returns 3 and the slice includes the `x` that the parser has to reject.
  std::size_t i = start;
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t digits = i;
  skip_digits(text, i);
  if (i == digits) return std::min(i + 1, text.size());
  if (i < text.size() && text[i] == '.') {
    const std::size_t fraction = ++i;
    skip_digits(text, i);
    if (i == fraction) return std::min(i + 1, text.size());
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent = i;
    skip_digits(text, i);
    if (i == exponent) return std::min(i + 1, text.size());
  }
  return i;
}

// The end of the string literal that starts at `start` (its opening quote), or the end of the
// text when it is not closed.
std::size_t string_end(std::string_view text, std::size_t start) {
  const char* p = text.data() + start + 1;
  const char* end = text.data() + text.size();
  while (p != end) {
    p = json::skip_plain(p, end);
    if (p == end) break;
    if (*p == '"') return static_cast<std::size_t>(p + 1 - text.data());
    // A backslash is passed together with the byte after it, so the quote in `\"` does not end the
    // string. Any other byte where skip_plain stops is passed alone and left for json::parse to
    // judge.
    p += (*p == '\\' && end - p >= 2) ? 2 : 1;
  }
  return text.size();
}

// A found value as a type error names it; null is "null" as the Rust JSON library words it.
std::string found(const json::Value& value) {
  return value.is_null() ? "null" : json::describe(value);
}

}  // namespace

// Only a view is kept, so the caller's text must outlive the reader.
FieldReader::FieldReader(std::string_view text) : text_(text), remaining_depth_(json::kMaxDepth) {}

// Peeks: returns the next byte that is not white space without consuming it, or -1 at the end of
// the text. The cast to unsigned char keeps a byte such as 0xFF from being taken for that -1.
int FieldReader::skip_whitespace() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

void FieldReader::fail(std::string_view message) const {
  fail_at(pos_, message);
}

void FieldReader::fail_after_peek(std::string_view message) const {
  // Counts the offending byte in, which makes its column 1-based. At the end of the text there is
  // no such byte, so the index stops there.
  fail_at(std::min(pos_ + 1, text_.size()), message);
}

void FieldReader::fail_at(std::size_t index, std::string_view message) const {
  const std::string_view before = text_.substr(0, index);
  const std::size_t last_break = before.rfind('\n');
  const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  const auto line = 1 + std::count(before.begin(), before.begin() + line_start, '\n');
  bail("{} at line {} column {}", message, line, index - line_start);
}

json::Value FieldReader::scalar() {
  const int c = skip_whitespace();
  if (c < 0) fail_after_peek("EOF while parsing a value");
  const std::size_t start = pos_;
  std::size_t end = start;
  switch (c) {
    case '"':
      end = string_end(text_, start);
      break;
    case 'n':
    case 't':
      // Takes as many bytes as `null` or `true` has without comparing them; a misspelling such as
      // `nulx` fails in json::parse.
      end = std::min(start + 4, text_.size());
      break;
    case 'f':
      end = std::min(start + 5, text_.size());
      break;
    default:
      if (c != '-' && !is_digit(c)) fail_after_peek("expected value");
      end = number_end(text_, start);
  }
  try {
    json::Value value = json::parse(text_.substr(start, end - start));
    pos_ = end;
    return value;
  } catch (const Error& error) {
    // Place the reader's message at the same spot of the whole text.
    std::string message = error.outermost();
    // The parser counts from the start of the slice. With a slice that starts at 10 and a fault at
    // column 3, the error is placed at index 13 of the whole text. If the message carries no such
    // position, the end of the slice is used.
    std::size_t column = end - start;
    if (const std::size_t at = message.rfind(" at line 1 column "); at != std::string::npos) {
      // 18 is the length of the searched phrase, so `digits` points at the column number.
      const char* digits = message.data() + at + 18;
      std::from_chars(digits, message.data() + message.size(), column);
      message.resize(at);
    }
    fail_at(start + std::min(column, end - start), message);
  }
}

void FieldReader::invalid_type(std::string_view expected) {
  const int c = skip_whitespace();
  if (c == '[') fail_after_peek(fmt::format("invalid type: sequence, expected {}", expected));
  if (c == '{') fail_after_peek(fmt::format("invalid type: map, expected {}", expected));
  // Reading the value lets the message quote it and puts the position after it. A malformed value
  // throws its own syntax error from here instead.
  const json::Value value = scalar();
  fail(fmt::format("invalid type: {}, expected {}", found(value), expected));
}

void FieldReader::enter() {
  // The container that brings the allowance to 0 is refused, so at most kMaxDepth - 1 can be open
  // at once. Each `enter` needs a matching `leave`, or siblings would use up the allowance.
  if (--remaining_depth_ == 0) fail_after_peek("recursion limit exceeded");
  ++pos_;
}

bool FieldReader::null() {
  // A leading `n` commits to null: `nope` throws from `scalar` and does not return false.
  if (skip_whitespace() != 'n') return false;
  scalar();
  return true;
}

std::string FieldReader::text() {
  if (skip_whitespace() != '"') invalid_type("a string");
  return std::move(scalar().as_string());
}

bool FieldReader::boolean() {
  const int c = skip_whitespace();
  if (c != 't' && c != 'f') invalid_type("a boolean");
  const json::Value value = scalar();
  if (!value.is_bool()) fail(fmt::format("invalid type: {}, expected a boolean", found(value)));
  return value.as_bool();
}

std::uint64_t FieldReader::count(int bits) {
  const std::string_view type = bits == 16 ? "u16" : "u64";
  const std::uint64_t max =
      bits == 16 ? std::numeric_limits<std::uint16_t>::max() : std::numeric_limits<uint64_t>::max();
  const int c = skip_whitespace();
  if (c != '-' && !is_digit(c)) invalid_type(type);
  const json::Value value = scalar();
  // Range comes before type, because a negative integer is no u64 either and would otherwise be
  // reported as a type error. With 16 bits, 70000 is an invalid value, being over 65535, while 1.5
  // is an invalid type.
  if (value.kind() == json::Kind::Int || (value.is_u64() && value.as_u64() > max))
    fail(fmt::format("invalid value: {}, expected {}", found(value), type));
  if (!value.is_u64()) fail(fmt::format("invalid type: {}, expected {}", found(value), type));
  return value.as_u64();
}

double FieldReader::number() {
  const int c = skip_whitespace();
  if (c != '-' && !is_digit(c)) invalid_type("f64");
  return scalar().as_f64();
}

// Consumes the separator or the closing bracket and tells whether an element follows, leaving
// `pos_` on its first byte. In `[1, 2]` the first call stops at the 1, the second passes the comma
// and stops at the 2, and the third consumes the `]` and returns false.
bool FieldReader::next_element(bool first) {
  int c = skip_whitespace();
  if (c < 0) fail_after_peek("EOF while parsing a list");
  if (c == ']') {
    ++pos_;
    return false;
  }
  if (!first) {
    if (c != ',') fail_after_peek("expected `,` or `]`");
    ++pos_;
    c = skip_whitespace();
    if (c < 0) fail_after_peek("EOF while parsing a value");
    if (c == ']') fail_after_peek("trailing comma");
  }
  return true;
}

// Works as next_element does, but true means that `pos_` is on the opening quote of a key, so
// `key` and then `colon` must follow.
bool FieldReader::next_key(bool first) {
  int c = skip_whitespace();
  if (c < 0) fail_after_peek("EOF while parsing an object");
  if (c == '}') {
    ++pos_;
    return false;
  }
  if (!first) {
    if (c != ',') fail_after_peek("expected `,` or `}`");
    ++pos_;
    c = skip_whitespace();
  }
  if (c != '"') {
    if (c == '}') fail_after_peek("trailing comma");
    fail_after_peek(c < 0 ? "EOF while parsing a value" : "key must be a string");
  }
  return true;
}

std::string FieldReader::key() {
  return std::move(scalar().as_string());
}

void FieldReader::colon() {
  const int c = skip_whitespace();
  if (c != ':') fail_after_peek(c < 0 ? "EOF while parsing an object" : "expected `:`");
  ++pos_;
}

void FieldReader::list(const std::function<void()>& element) {
  if (skip_whitespace() != '[') invalid_type("a sequence");
  enter();
  for (bool first = true; next_element(first); first = false)
    element();
  leave();
}

void FieldReader::map(const std::function<void(std::string)>& value) {
  if (skip_whitespace() != '{') invalid_type("a map");
  enter();
  for (bool first = true; next_key(first); first = false) {
    std::string name = key();
    colon();
    value(std::move(name));
  }
  leave();
}

std::vector<std::string> FieldReader::text_list() {
  std::vector<std::string> items;
  list([&] { items.push_back(text()); });
  return items;
}

std::map<std::string, std::string> FieldReader::text_map() {
  std::map<std::string, std::string> entries;
  map([&](std::string name) { entries.insert_or_assign(std::move(name), text()); });
  return entries;
}

std::map<std::string, std::vector<std::string>> FieldReader::text_list_map() {
  std::map<std::string, std::vector<std::string>> entries;
  map([&](std::string name) { entries.insert_or_assign(std::move(name), text_list()); });
  return entries;
}

json::Value FieldReader::value() {
  if (skip_whitespace() < 0) fail_after_peek("EOF while parsing a value");
  const std::size_t start = pos_;
  // This pass only finds where the value ends; the slice is then parsed again to build the tree.
  skip_value();
  return json::parse(text_.substr(start, pos_ - start));
}

void FieldReader::skip_value() {
  // Iterative, and outside the nesting allowance: the closing bracket of each open container.
  std::string closers;
  // For `[1,{"a":2}]` the stack grows to `]` and then `]}`. After the 2, the inner loop meets `}`
  // and pops, meets the last `]` and pops again, and returns because the stack is empty.
  for (;;) {
    const int c = skip_whitespace();
    bool first = true;
    if (c == '[' || c == '{') {
      ++pos_;
      closers.push_back(c == '[' ? ']' : '}');
    } else {
      // Skipped scalars are still parsed, so a malformed one is an error even under an unknown
      // key.
      scalar();
      if (closers.empty()) return;
      // A value has just ended, so the enclosing container must go on with a comma or close. After
      // an opening bracket `first` stays true and no comma is expected.
      first = false;
    }
    for (;;) {
      const bool in_list = closers.back() == ']';
      if (in_list ? next_element(first) : next_key(first)) {
        if (!in_list) {
          key();
          colon();
        }
        break;
      }
      closers.pop_back();
      if (closers.empty()) return;
      first = false;
    }
  }
}

void FieldReader::record(std::string_view name, std::span<const FieldSpec> fields,
                         UnknownKeys unknown, const std::function<void(std::size_t)>& field) {
  const int c = skip_whitespace();
  if (c == '[') {
    enter();
    std::size_t read = 0;
    bool closed = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!closed && next_element(read == 0)) {
        field(i);
        ++read;
        continue;
      }
      // The remaining rows are still checked after the array has closed: optional ones get no
      // call, and the first that needs an element fails. With three rows, the last one required,
      // `[1,2]` gives "invalid length 2" and "with 3 elements".
      closed = true;
      if (fields[i].required || fields[i].array_element)
        fail(fmt::format("invalid length {}, expected {} with {} elements", read, name,
                         fields.size()));
    }
    // Each row has had its element but the bracket is still open, so only `]` may follow.
    if (!closed) {
      const int after = skip_whitespace();
      if (after < 0) fail_after_peek("EOF while parsing a list");
      if (after == ',') {
        ++pos_;
        fail_after_peek(skip_whitespace() == ']' ? "trailing comma" : "trailing characters");
      }
      if (after != ']') fail_after_peek("trailing characters");
      ++pos_;
    }
    leave();
    return;
  }
  if (c != '{') invalid_type(name);
  enter();
  std::vector<bool> seen(fields.size(), false);
  for (bool first = true; next_key(first); first = false) {
    const std::string member = key();
    const auto it =
        std::ranges::find_if(fields, [&](const FieldSpec& f) { return f.name == member; });
    if (it == fields.end()) {
      // Refused before the colon is read, so the error stands right after the key, whatever
      // follows it.
      if (unknown == UnknownKeys::Refuse) {
        std::string names;
        for (const FieldSpec& f : fields)
          names += fmt::format("{}`{}`", names.empty() ? "" : ", ", f.name);
        fail(fmt::format("unknown field `{}`, expected one of {}", member, names));
      }
      colon();
      skip_value();
      continue;
    }
    const auto i = static_cast<std::size_t>(it - fields.begin());
    // Checked before the value is read, so a repeated key never reaches `field` and cannot
    // overwrite the first value.
    if (seen[i]) fail(fmt::format("duplicate field `{}`", member));
    seen[i] = true;
    colon();
    field(i);
  }
  leave();
  // Runs once the object has closed, as keys may come in any order. The first missing row in table
  // order is the one named.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen[i]) fail(fmt::format("missing field `{}`", fields[i].name));
}

void FieldReader::finish() {
  if (skip_whitespace() >= 0) fail_after_peek("trailing characters");
}

}  // namespace zelvane::app_record
