#include "json/read.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <span>
#include <string>

#include "base/ascii.h"
#include "base/error.h"
#include "base/escapes.h"
#include "base/utf8.h"
#include "json/string_scan.h"

namespace zelvane::json {
namespace {

// The Rust JSON library's wordings of syntax errors.
constexpr std::string_view kEofWhileParsingList = "EOF while parsing a list";
constexpr std::string_view kEofWhileParsingObject = "EOF while parsing an object";
constexpr std::string_view kEofWhileParsingString = "EOF while parsing a string";
constexpr std::string_view kEofWhileParsingValue = "EOF while parsing a value";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedSomeIdent = "expected ident";
constexpr std::string_view kExpectedSomeValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidUnicodeCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacterWhileParsingString =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeAString = "key must be a string";
constexpr std::string_view kLoneLeadingSurrogateInHexEscape =
    "lone leading surrogate in hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimitExceeded = "recursion limit exceeded";

// Objects with more keys than this find repeated keys through a hash table.
constexpr std::size_t kLinearKeyLimit = 16;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The decimal exponent of a number's magnitude, roughly: the count of its integer digits from
// the first non-zero one, or minus the zeros that open its fraction, plus its exponent. Only
// its sign is used, to tell a number too large for a double from one too small.
long long rough_magnitude(std::string_view number) {
  long long magnitude = 0;
  bool seen_non_zero = false;
  bool in_fraction = false;
  std::size_t i = 0;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    const char c = number[i];
    if (c == '.') {
      in_fraction = true;
    } else if (is_digit(c)) {
      seen_non_zero = seen_non_zero || c != '0';
      if (!in_fraction && seen_non_zero) ++magnitude;
      if (in_fraction && !seen_non_zero) --magnitude;
    }
  }
  long long exponent = 0;
  if (i < number.size()) {
    const char* first = number.data() + i + 1;
    if (*first == '+') ++first;
    std::from_chars(first, number.data() + number.size(), exponent);
  }
  return magnitude + exponent;
}

// Offsets of the keys of one object being read, for objects too large to scan for a repeated
// key. Open addressing over offsets + 1 (0 marks a free slot).
class KeyTable {
 public:
  // The offset of `key` among `members`, or npos.
  std::size_t find(std::span<const Member> members, std::string_view key) const {
    if (slots_.empty()) return npos;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      const std::uint32_t slot = slots_[i];
      if (slot == 0) return npos;
      if (members[slot - 1].first == key) return slot - 1;
    }
  }

  // Adds the last of `members`, which must not be in the table yet.
  void add_last(std::span<const Member> members) {
    if (2 * members.size() > slots_.size()) {
      slots_.assign(std::bit_ceil(std::max<std::size_t>(64, 4 * members.size())), 0);
      for (std::size_t offset = 0; offset < members.size(); ++offset)
        place(members, offset);
    } else {
      place(members, members.size() - 1);
    }
  }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  void place(std::span<const Member> members, std::size_t offset) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash(members[offset].first) & mask;
    while (slots_[i] != 0)
      i = (i + 1) & mask;
    slots_[i] = static_cast<std::uint32_t>(offset + 1);
  }

  std::vector<std::uint32_t> slots_;
};

}  // namespace

namespace detail {

// A recursive descent over the text that follows the Rust JSON library's reader step by step,
// so that the same faults are found first and placed at the same positions. Depth is bounded
// by kMaxDepth. Elements and members of the containers being read wait on shared stacks, so
// each container is allocated once, at its exact size.
class Parser {
 public:
  explicit Parser(const ParseOptions& options)
      : refuse_duplicates_(options.duplicate_keys == DuplicateKeys::Refuse) {}

  Value parse_document(std::string_view text) {
    begin_ = text.data();
    end_ = begin_ + text.size();
    p_ = begin_;
    remaining_depth_ = kMaxDepth;
    values_.clear();
    members_.clear();
    Value value = parse_value();
    if (skip_whitespace() >= 0) fail_after_peek(kTrailingCharacters);
    return value;
  }

 private:
  // The next byte after white space, not consumed, or -1 at the end of the text.
  int skip_whitespace() {
    while (p_ != end_) {
      const char c = *p_;
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++p_;
    }
    return -1;
  }

  Value parse_value() {
    const int c = skip_whitespace();
    switch (c) {
      case -1:
        fail_after_peek(kEofWhileParsingValue);
      case 'n':
        ++p_;
        parse_ident("ull");
        return Value();
      case 't':
        ++p_;
        parse_ident("rue");
        return Value(true);
      case 'f':
        ++p_;
        parse_ident("alse");
        return Value(false);
      case '-':
        ++p_;
        return parse_number(false);
      case '"':
        ++p_;
        return Value(parse_string());
      case '[':
      case '{': {
        if (--remaining_depth_ == 0) fail_after_peek(kRecursionLimitExceeded);
        ++p_;
        Value value = c == '[' ? parse_array() : parse_object();
        ++remaining_depth_;
        return value;
      }
      default:
        if (is_digit(static_cast<char>(c))) return parse_number(true);
        fail_after_peek(kExpectedSomeValue);
    }
  }

  void parse_ident(std::string_view rest) {
    for (const char expected : rest) {
      if (p_ == end_) fail(kEofWhileParsingValue);
      if (*p_++ != expected) fail(kExpectedSomeIdent);
    }
  }

  Value parse_array() {
    const std::size_t base = values_.size();
    for (bool first = true;; first = false) {
      int c = skip_whitespace();
      if (c < 0) fail_after_peek(kEofWhileParsingList);
      if (c == ']') break;
      if (!first) {
        if (c != ',') fail_after_peek(kExpectedListCommaOrEnd);
        ++p_;
        c = skip_whitespace();
        if (c < 0) fail_after_peek(kEofWhileParsingValue);
        if (c == ']') fail_after_peek(kTrailingComma);
      }
      values_.push_back(parse_value());
    }
    ++p_;
    const auto start = values_.begin() + static_cast<std::ptrdiff_t>(base);
    Array array(std::make_move_iterator(start), std::make_move_iterator(values_.end()));
    values_.erase(start, values_.end());
    return Value(std::move(array));
  }

  Value parse_object() {
    const std::size_t base = members_.size();
    KeyTable table;
    for (bool first = true;; first = false) {
      int c = skip_whitespace();
      if (c < 0) fail_after_peek(kEofWhileParsingObject);
      if (c == '}') break;
      if (!first) {
        if (c != ',') fail_after_peek(kExpectedObjectCommaOrEnd);
        ++p_;
        c = skip_whitespace();
      }
      if (c != '"') {
        if (c == '}') fail_after_peek(kTrailingComma);
        fail_after_peek(c < 0 ? kEofWhileParsingValue : kKeyMustBeAString);
      }
      ++p_;
      std::string key = parse_string();

      const std::span<const Member> members(members_.data() + base, members_.size() - base);
      const std::size_t repeated =
          members.size() <= kLinearKeyLimit ? find_linear(members, key) : table.find(members, key);
      if (repeated != KeyTable::npos && refuse_duplicates_) {
        skip_whitespace();
        fail(fmt::format("duplicate field `{}`", key));
      }

      c = skip_whitespace();
      if (c != ':') fail_after_peek(c < 0 ? kEofWhileParsingObject : kExpectedColon);
      ++p_;
      Value value = parse_value();
      if (repeated != KeyTable::npos) {
        members_[base + repeated].second = std::move(value);
        continue;
      }
      members_.emplace_back(std::move(key), std::move(value));
      const std::size_t count = members_.size() - base;
      if (count > kLinearKeyLimit) table.add_last({members_.data() + base, count});
    }
    ++p_;
    const auto start = members_.begin() + static_cast<std::ptrdiff_t>(base);
    std::vector<Member> members(std::make_move_iterator(start),
                                std::make_move_iterator(members_.end()));
    members_.erase(start, members_.end());
    return Value(Object(Object::Distinct{}, std::move(members)));
  }

  static std::size_t find_linear(std::span<const Member> members, std::string_view key) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (members[i].first == key) return i;
    }
    return KeyTable::npos;
  }

  // Reads a string whose opening quote was consumed, up to and with its closing quote.
  std::string parse_string() {
    std::string out;
    const char* run = p_;  // start of the bytes not yet copied to `out`
    bool ill_formed = false;
    for (;;) {
      p_ = skip_plain(p_, end_);
      if (p_ == end_) fail(kEofWhileParsingString);
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, p_);
        ++p_;
        // Bytes that are not UTF-8 are found when the string is complete.
        if (ill_formed) fail(kInvalidUnicodeCodePoint);
        return out;
      }
      if (c == '\\') {
        out.append(run, p_);
        ++p_;
        parse_escape(out);
        run = p_;
      } else if (c < 0x20) {
        ++p_;
        fail(kControlCharacterWhileParsingString);
      } else {
        const std::size_t length = utf8_sequence_length(std::string_view(p_, end_ - p_));
        ill_formed = ill_formed || length == 0;
        p_ += std::max<std::size_t>(length, 1);
      }
    }
  }

  // Reads an escape whose backslash was consumed and appends what it stands for.
  void parse_escape(std::string& out) {
    if (p_ == end_) fail(kEofWhileParsingString);
    const char letter = *p_++;
    if (const std::optional<char> c = short_escaped_char(letter)) {
      out += *c;
      return;
    }
    switch (letter) {
      case '/':
        out += '/';
        break;
      case 'u':
        append_utf8(out, parse_unicode_escape());
        break;
      default:
        fail(kInvalidEscape);
    }
  }

  // The code point of a \u escape whose `\u` was consumed, a surrogate pair taken whole.
  char32_t parse_unicode_escape() {
    const std::uint32_t first = parse_hex4();
    if (first >= 0xDC00 && first <= 0xDFFF) fail(kLoneLeadingSurrogateInHexEscape);
    if (first < 0xD800 || first > 0xDBFF) return first;
    for (const char expected : {'\\', 'u'}) {
      if (p_ == end_) fail(kEofWhileParsingString);
      if (*p_++ != expected) fail(kUnexpectedEndOfHexEscape);
    }
    const std::uint32_t second = parse_hex4();
    if (second < 0xDC00 || second > 0xDFFF) fail(kLoneLeadingSurrogateInHexEscape);
    return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
  }

  std::uint32_t parse_hex4() {
    if (end_ - p_ < 4) {
      p_ = end_;
      fail(kEofWhileParsingString);
    }
    std::uint32_t n = 0;
    bool valid = true;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(p_[i]);
      valid = valid && digit >= 0;
      n = (n << 4) | static_cast<std::uint32_t>(digit & 0xF);
    }
    p_ += 4;
    if (!valid) fail(kInvalidEscape);
    return n;
  }

  // Reads a number from its first digit (a minus sign was consumed when `positive` is false).
  Value parse_number(bool positive) {
    const char* const start = positive ? p_ : p_ - 1;
    if (p_ == end_) fail(kEofWhileParsingValue);
    const char lead = *p_++;
    std::uint64_t significand = 0;
    if (lead == '0') {
      if (p_ != end_ && is_digit(*p_)) fail_after_peek(kInvalidNumber);
    } else if (is_digit(lead)) {
      significand = static_cast<std::uint64_t>(lead - '0');
      constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
      while (p_ != end_ && is_digit(*p_)) {
        const auto digit = static_cast<std::uint64_t>(*p_ - '0');
        if (significand > (kMax - digit) / 10) return parse_float(start, positive, true);
        significand = significand * 10 + digit;
        ++p_;
      }
    } else {
      fail(kInvalidNumber);
    }
    if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) {
      return parse_float(start, positive, significand != 0);
    }
    if (positive) return Value(significand);
    constexpr auto kMinMagnitude = std::uint64_t{1} << 63;
    if (significand == 0) return Value(-0.0);
    if (significand < kMinMagnitude) return Value(-static_cast<std::int64_t>(significand));
    if (significand == kMinMagnitude) return Value(std::numeric_limits<std::int64_t>::min());
    return Value(-static_cast<double>(significand));
  }

  // Reads the rest of a number that is a float: more integer digits, a fraction, an exponent.
  // `non_zero` tells whether a digit read so far is not zero.
  Value parse_float(const char* start, bool positive, bool non_zero) {
    skip_digits(non_zero);
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_) fail_after_peek(kEofWhileParsingValue);
      if (!is_digit(*p_)) fail_after_peek(kInvalidNumber);
      skip_digits(non_zero);
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      bool positive_exponent = true;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) positive_exponent = *p_++ == '+';
      if (p_ == end_) fail(kEofWhileParsingValue);
      if (!is_digit(*p_++)) fail(kInvalidNumber);
      std::int32_t exponent = p_[-1] - '0';
      constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
      while (p_ != end_ && is_digit(*p_)) {
        const std::int32_t digit = *p_++ - '0';
        if (exponent > (kMax - digit) / 10) {
          // An exponent past 32 bits: too large unless the number is zero or shrinks to zero.
          if (non_zero && positive_exponent) fail(kNumberOutOfRange);
          while (p_ != end_ && is_digit(*p_))
            ++p_;
          return Value(positive ? 0.0 : -0.0);
        }
        exponent = exponent * 10 + digit;
      }
    }
    double x = 0;
    const auto result = std::from_chars(start, p_, x);
    if (result.ec == std::errc::result_out_of_range) {
      if (rough_magnitude(std::string_view(start, p_ - start)) > 0) fail(kNumberOutOfRange);
      x = positive ? 0.0 : -0.0;
    }
    return Value(x);
  }

  // Skips digits, noting in `non_zero` whether one is not zero.
  void skip_digits(bool& non_zero) {
    for (; p_ != end_ && is_digit(*p_); ++p_)
      non_zero = non_zero || *p_ != '0';
  }

  // Fails at the current position.
  [[noreturn]] void fail(std::string_view message) const {
    fail_at(static_cast<std::size_t>(p_ - begin_), message);
  }

  // Fails at the position just past the byte looked at.
  [[noreturn]] void fail_after_peek(std::string_view message) const {
    fail_at(std::min(static_cast<std::size_t>(p_ - begin_) + 1,
                     static_cast<std::size_t>(end_ - begin_)),
            message);
  }

  // The position is counted as the Rust JSON library counts it: lines from 1, and as column
  // the number of bytes before `index` on its line.
  [[noreturn]] void fail_at(std::size_t index, std::string_view message) const {
    const std::string_view before(begin_, index);
    const std::size_t last_break = before.rfind('\n');
    const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
    const auto line = 1 + std::count(before.begin(), before.begin() + line_start, '\n');
    bail("{} at line {} column {}", message, line, index - line_start);
  }

  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  const char* p_ = nullptr;
  int remaining_depth_ = kMaxDepth;
  bool refuse_duplicates_;
  std::vector<Value> values_;
  std::vector<Member> members_;
};

}  // namespace detail

Value parse(std::string_view text, const ParseOptions& options) {
  return detail::Parser(options).parse_document(text);
}

std::vector<Line> parse_lines(std::string_view text, const ParseOptions& options) {
  detail::Parser parser(options);
  std::vector<Line> lines;
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    ++number;
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
      Value value = with_context([&] { return parser.parse_document(line); },
                                 [&] { return fmt::format("line {}", number); });
      lines.push_back(Line{number, std::move(value)});
    }
    start = end + 1;
  }
  return lines;
}

}  // namespace zelvane::json
