/*
 * Reads Rust source byte by byte, producing masked code, decoded literals and marker lines in one
 * pass. `Scanner::step` picks a handler by the characters at `i_`; the handler consumes its token,
 * appends the masked form to `out_.code` and moves `line_` past the breaks it swallowed. Every
 * line break of the input is written back, so a line number means the same in the text, the code
 * and the recorded literals. Removing test items is a second step that depends on this: it matches
 * brackets in the masked code, where strings and comments can no longer mislead it, and then drops
 * results by line.
 */
#include "recording/source_scan.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/ascii.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"

namespace zelvane::recording {
namespace {

// `__extension__` keeps GCC and Clang from warning about the non-standard type under pedantic
// flags. 128 bits is the width of Rust's `u128`.
__extension__ typedef unsigned __int128 Uint128;

bool is_ident_char(char32_t c) {
  return c == U'_' || is_alphanumeric(c);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Digits come out lowest first and are reversed at the end. Zero returns early because the loop
// would leave an empty string.
std::string u128_decimal(Uint128 value) {
  if (value == 0) return "0";
  std::string digits;
  while (value > 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// Whether the comment text after a marker gives a reason: three letters or digits at least.
bool has_reason(std::string_view after) {
  // The three characters need not be adjacent: `len>0` counts four and passes, `ok!` counts two
  // and does not.
  size_t count = 0;
  for (const Utf8Char c : Utf8Chars(after)) {
    if (is_alphanumeric(c.code_point) && ++count >= 3) return true;
  }
  return false;
}

// Good for one `run`, which moves the result out. Holds a view, so the text must outlive the
// scanner.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) { out_.code.reserve(text.size()); }

  ScannedSource run() {
    while (i_ < text_.size())
      step();
    return std::move(out_);
  }

 private:
  // Past the end this gives NUL, so lookahead needs no bounds check. It also covers `at(i_ - 1)`
  // at offset 0, where the unsigned index wraps to a huge value.
  char at(size_t k) const { return k < text_.size() ? text_[k] : '\0'; }

  // The character that ends just before byte `k`; U+0000 at the start of the text.
  char32_t char_before(size_t k) const {
    if (k == 0) return U'\0';
    size_t start = k - 1;
    // Steps back over UTF-8 continuation bytes (`10xxxxxx`), four bytes at most, so malformed text
    // cannot drag the search further.
    while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80 && k - start < 4)
      --start;
    return decode_utf8(text_, start).code_point;
  }

  // Keeps the `r` of `bar"y"` from being taken for a raw string prefix, and the `1` of `x1` for a
  // number.
  bool at_token_start(size_t k) const { return k == 0 || !is_ident_char(char_before(k)); }

  // The end of the identifier characters that start at `k`.
  size_t skip_ident_chars(size_t k) const {
    while (k < text_.size()) {
      const DecodedChar c = decode_utf8(text_, k);
      if (!is_ident_char(c.code_point)) break;
      k += c.length;
    }
    return k;
  }

  void copy_breaks(size_t from, size_t to) {
    for (size_t k = from; k < to && k < text_.size(); ++k) {
      if (text_[k] == '\n') {
        out_.code += '\n';
        ++line_;
      }
    }
  }

  // Comments are tested first and prefixed strings before plain characters, so the `b` of `b"xy"`
  // is not copied as code. Each path moves `i_` forward, which is what ends the loop in `run`.
  void step() {
    const char c = text_[i_];
    if (c == '/' && at(i_ + 1) == '*') return block_comment();
    if (c == '/' && at(i_ + 1) == '/') return line_comment();
    if (c == '"') return string_literal(i_ + 1);
    if (at_token_start(i_)) {
      size_t k = i_;
      if ((c == 'b' || c == 'c') && at(k + 1) == 'r')
        k += 2;
      else if (c == 'r')
        k += 1;
      if (k > i_) {
        // Without a quote after the hashes this is no raw string: `r#type` falls through and is
        // copied as ordinary code.
        size_t hashes = 0;
        while (at(k + hashes) == '#')
          ++hashes;
        if (at(k + hashes) == '"') return raw_string(k + hashes + 1, hashes);
      }
      if ((c == 'b' || c == 'c') && at(i_ + 1) == '"') return string_literal(i_ + 2);
    }
    // On false, `char_literal` has changed nothing, so the quote of a lifetime is copied like any
    // other character below.
    if (c == '\'' && char_literal()) return;
    // A digit after a single dot is a tuple field, as in `t.0`. After two dots it is the end of a
    // range: in `0..10` the `10` has dots at both positions before it and is read as a number.
    if (is_digit(c) && at_token_start(i_) && !(at(i_ - 1) == '.' && (i_ < 2 || at(i_ - 2) != '.')))
      return number_literal();
    if (c == '\n') ++line_;
    out_.code += c;
    ++i_;
  }

  // Rust block comments nest, so the end is where `depth` returns to 0; an unclosed one runs to
  // the end of the text. The space stands in for the comment so that the tokens around it do not
  // join.
  void block_comment() {
    out_.code += ' ';
    size_t depth = 0;
    size_t k = i_;
    while (k < text_.size()) {
      if (text_[k] == '/' && at(k + 1) == '*') {
        ++depth;
        k += 2;
      } else if (text_[k] == '*' && at(k + 1) == '/') {
        k += 2;
        if (--depth == 0) break;
      } else {
        ++k;
      }
    }
    copy_breaks(i_, k);
    i_ = std::min(k, text_.size());
  }

  // Stops at the line break instead of consuming it, leaving `step` to copy and count it; `line_`
  // is therefore still the comment's own line when a marker is noted.
  void line_comment() {
    size_t end = text_.find('\n', i_);
    if (end == std::string_view::npos) end = text_.size();
    const std::string_view comment = text_.substr(i_, end - i_);
    const auto note = [&](std::string_view marker, std::set<std::uint32_t>& reasoned,
                          std::set<std::uint32_t>& unreasoned) {
      // The first occurrence of each marker counts, and its reason is all the text after it. One
      // comment can land in the sets of both markers.
      const size_t found = comment.find(marker);
      if (found == std::string_view::npos) return;
      (has_reason(comment.substr(found + marker.size())) ? reasoned : unreasoned).insert(line_);
    };
    note("recorded-literal:", out_.recorded_literal_lines, out_.unreasoned_recorded_literal_lines);
    note("INFALLIBLE:", out_.infallible_lines, out_.unreasoned_infallible_lines);
    i_ = end;
  }

  // A string literal whose value starts at `k`; `i_` is at its first character (or prefix).
  void string_literal(size_t k) {
    // `line_` moves at the very end, while `lines` collects the breaks inside the literal,
    // including those within escapes.
    const std::uint32_t first_line = line_;
    std::uint32_t lines = 0;
    std::string value;
    while (k < text_.size() && text_[k] != '"') {
      const char c = text_[k];
      if (c != '\\') {
        if (c == '\n') ++lines;
        value += c;
        ++k;
        continue;
      }
      if (k + 1 >= text_.size()) {
        value += '\\';
        ++k;
        break;
      }
      const char e = text_[k + 1];
      k += 2;
      switch (e) {
        case 'n':
          value += '\n';
          break;
        case 'r':
          value += '\r';
          break;
        case 't':
          value += '\t';
          break;
        case '0':
          value += '\0';
          break;
        case 'u':
          if (at(k) != '{') {
            value += 'u';
            break;
          } else {
            size_t close = text_.find('}', k);
            if (close == std::string_view::npos) close = text_.size();
            // Underscores go before the length check: `1_F600` becomes `1F600`, five digits, and
            // adds U+1F600. Bad digits, surrogates such as `D800` and values above 10FFFF add
            // nothing to the value.
            std::string digits(text_.substr(k + 1, close - k - 1));
            std::erase(digits, '_');
            std::uint64_t code = 0;
            bool valid = !digits.empty() && digits.size() <= 8;
            for (const char d : digits) {
              if (!is_hex_digit(d)) valid = false;
              if (valid) code = code * 16 + hex_value(d);
            }
            if (valid && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
              append_utf8(value, static_cast<char32_t>(code));
            for (size_t j = k; j < close; ++j)
              if (text_[j] == '\n') ++lines;
            k = std::min(close + 1, text_.size());
          }
          break;
        case 'x': {
          const char h = at(k);
          const char l = at(k + 1);
          // `\x41` gives 4 * 16 + 1 = 65, the letter A. The result is appended as a code point, so
          // values from 0x80 up take two bytes.
          if (is_hex_digit(h) && is_hex_digit(l))
            append_utf8(value, static_cast<char32_t>(hex_value(h) * 16 + hex_value(l)));
          for (size_t j = k; j < k + 2 && j < text_.size(); ++j)
            if (text_[j] == '\n') ++lines;
          k = std::min(k + 2, text_.size());
          break;
        }
        case '\r':
        case '\n': {
          // A continued line: the break and the white space after it add nothing.
          if (e == '\r' && at(k) != '\n') {
            // A carriage return without a line feed is no line break here, so it stays in the
            // value.
            value += '\r';
            break;
          }
          if (e == '\r') ++k;
          ++lines;
          while (k < text_.size()) {
            const DecodedChar w = decode_utf8(text_, k);
            if (!is_whitespace(w.code_point)) break;
            if (w.code_point == U'\n') ++lines;
            k += w.length;
          }
          break;
        }
        default: {
          // Any other escaped character stands for itself (also a multi-byte one).
          const size_t length = decode_utf8(text_, k - 1).length;
          value += text_.substr(k - 1, length);
          k += length - 1;
          break;
        }
      }
    }
    i_ = std::min(k + 1, text_.size());
    out_.strings.push_back({first_line, std::move(value)});
    // Breaks go after the empty quotes: a string spanning three lines becomes `""` and two line
    // feeds, and the code behind it stays on its line.
    out_.code += "\"\"";
    out_.code.append(lines, '\n');
    line_ += lines;
  }

  // A raw string literal whose value starts at `k`, closed by a quote and `hashes` `#`.
  void raw_string(size_t k, size_t hashes) {
    // The closing quote needs as many hashes as the opening, so `"hi"` inside `r#"..."#` ends
    // nothing. Escapes are not decoded: `br"a\n"` keeps the backslash and the `n`.
    const std::string close = "\"" + std::string(hashes, '#');
    size_t end = text_.find(close, k);
    if (end == std::string_view::npos) end = text_.size();
    const std::string_view value = text_.substr(k, end - k);
    out_.strings.push_back({line_, std::string(value)});
    out_.code += "\"\"";
    const auto lines = static_cast<std::uint32_t>(std::count(value.begin(), value.end(), '\n'));
    out_.code.append(lines, '\n');
    line_ += lines;
    i_ = std::min(end + close.size(), text_.size());
  }

  // A character literal at `i_` ('a', '\n', '\u{1F600}'); false for a lifetime.
  bool char_literal() {
    size_t end = 0;
    if (at(i_ + 1) == '\\') {
      if (i_ + 2 >= text_.size()) return false;
      // Jumps over the escaped character before looking for the closing quote; otherwise `'\''`
      // would end at its second quote.
      const size_t from = i_ + 2 + decode_utf8(text_, i_ + 2).length;
      end = text_.find('\'', from);
      if (end == std::string_view::npos) return false;
    } else {
      if (i_ + 1 >= text_.size()) return false;
      end = i_ + 1 + decode_utf8(text_, i_ + 1).length;
      // Exactly one character must stand between the quotes. In `&'a str` a space follows the `a`,
      // which marks a lifetime.
      if (at(end) != '\'') return false;
    }
    out_.code += "' '";
    copy_breaks(i_, end);
    i_ = end + 1;
    return true;
  }

  // Whether the number literal at `i_` is negative: a `-` before it (over spaces) that is not
  // the right side of a subtraction.
  bool negative_sign() const {
    // Only spaces may separate the minus from the digits, so a line break between them drops the
    // sign. To the left of the minus all white space is crossed: an identifier character, quote,
    // `)` or `]` there makes it a subtraction, so `a -1` gives 1 and `(-1)` gives -1.
    size_t k = i_;
    while (k > 0 && text_[k - 1] == ' ')
      --k;
    if (k == 0 || text_[k - 1] != '-') return false;
    k -= 1;
    while (k > 0) {
      size_t start = k - 1;
      while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80 &&
             k - start < 4)
        --start;
      const char32_t c = decode_utf8(text_, start).code_point;
      if (!is_whitespace(c)) {
        return !(is_ident_char(c) || c == U'"' || c == U'\'' || c == U')' || c == U']');
      }
      k = start;
    }
    return true;
  }

  void number_literal() {
    const std::string sign = negative_sign() ? "-" : "";
    const size_t start = i_;
    const char radix_letter = at(i_ + 1);
    if (text_[i_] == '0' && (radix_letter == 'b' || radix_letter == 'o' || radix_letter == 'x')) {
      const unsigned radix = radix_letter == 'b' ? 2 : radix_letter == 'o' ? 8 : 16;
      const size_t end = skip_ident_chars(i_);
      Uint128 value = 0;
      bool any = false;
      bool overflow = false;
      for (size_t k = i_ + 2; k < end; ++k) {
        const char d = text_[k];
        if (d == '_') continue;
        if (!is_hex_digit(d) || static_cast<unsigned>(hex_value(d)) >= radix) break;
        const Uint128 most = ~static_cast<Uint128>(0);
        // Tests before multiplying whether `value * radix + d` would exceed 128 bits. 32 hex `f`
        // digits still fit; 34 overflow, and the number is left out of `numbers` though its text
        // stays in the code.
        if (value > (most - hex_value(d)) / radix) overflow = true;
        value = value * radix + hex_value(d);
        any = true;
      }
      if (any && !overflow) out_.numbers.push_back({line_, sign + u128_decimal(value)});
      out_.code.append(text_.substr(start, end - start));
      i_ = end;
      return;
    }
    size_t k = i_;
    const auto digits = [&] {
      while (is_digit(at(k)) || at(k) == '_')
        ++k;
    };
    digits();
    // A dot belongs to the number only when a digit follows, which leaves `1.max(2)` and `0..10`
    // to be cut after the first digit.
    if (at(k) == '.' && is_digit(at(k + 1))) {
      ++k;
      digits();
    }
    if ((at(k) == 'e' || at(k) == 'E') &&
        (is_digit(at(k + 1)) || ((at(k + 1) == '+' || at(k + 1) == '-') && is_digit(at(k + 2))))) {
      // Skips the `e`, plus its sign if there is one; the exponent's digits follow.
      k += is_digit(at(k + 1)) ? 1 : 2;
      digits();
    }
    std::string number(text_.substr(start, k - start));
    std::erase(number, '_');
    // Decimal text is kept as written apart from underscores: `1E5` stays `1E5`. A type suffix
    // such as `f32` is copied to the code but not to the number.
    out_.numbers.push_back({line_, sign + number});
    const size_t end = skip_ident_chars(k);
    out_.code.append(text_.substr(start, end - start));
    i_ = end;
  }

  std::string_view text_;
  size_t i_ = 0;
  std::uint32_t line_ = 1;
  ScannedSource out_;
};

// Counts the breaks before `offset`, so a line feed belongs to the line it ends. Offsets past the
// end are clamped.
std::uint32_t line_at(std::string_view code, size_t offset) {
  return 1 + static_cast<std::uint32_t>(
                 std::count(code.begin(), code.begin() + std::min(offset, code.size()), '\n'));
}

// The first and last line of each `#[test]` and `#[cfg(test)]` item of the masked code.
std::vector<std::pair<std::uint32_t, std::uint32_t>> test_items(std::string_view code) {
  static const Regex attribute(R"(#\s*\[\s*(?:cfg\s*\(\s*test\s*\)|test)\s*\])");
  std::vector<std::pair<std::uint32_t, std::uint32_t>> items;
  size_t from = 0;
  while (const std::optional<RegexMatch> m = attribute.find(code, from)) {
    from = std::max(m->end, m->start + 1);
    const std::uint32_t first = line_at(code, m->start);
    // An attribute inside an item already found, such as `#[test]` within a test module, adds
    // nothing, so the ranges stay ascending and separate.
    if (!items.empty() && first <= items.back().second) continue;
    // Steps over further attributes, such as `#[ignore]`, to reach the item itself; `depth` allows
    // for brackets nested in them.
    size_t k = m->end;
    while (k < code.size()) {
      const char c = code[k];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
        ++k;
      } else if (c == '#' && k + 1 < code.size() && code[k + 1] == '[') {
        long depth = 0;
        for (; k < code.size(); ++k) {
          if (code[k] == '[') ++depth;
          if (code[k] == ']' && --depth == 0) break;
        }
        ++k;
      } else {
        break;
      }
    }
    // The item ends at the brace that closes its body, or at a `;` outside all brackets. Counting
    // parentheses and square brackets keeps the `;` of `[u8; 4]` from ending it early.
    long parens = 0;
    long braces = 0;
    std::optional<size_t> end;
    for (; k < code.size() && !end; ++k) {
      switch (code[k]) {
        case '(':
        case '[':
          ++parens;
          break;
        case ')':
        case ']':
          --parens;
          break;
        case '{':
          ++braces;
          break;
        case '}':
          if (--braces == 0 && parens <= 0) end = k;
          break;
        case ';':
          if (braces == 0 && parens <= 0) end = k;
          break;
        default:
          break;
      }
    }
    // With no end found, the item reaches to the end of the code.
    const size_t last = end ? *end : (code.empty() ? 0 : code.size() - 1);
    items.emplace_back(first, line_at(code, last));
  }
  return items;
}

void drop_test_items(ScannedSource& scan) {
  const auto items = test_items(scan.code);
  if (items.empty()) return;
  // Lines start at 1, so the vector has one extra slot and index 0 stays unused.
  std::vector<bool> blanked(line_at(scan.code, scan.code.size()) + 1, false);
  for (const auto& [first, last] : items) {
    for (std::uint32_t line = first; line <= last && line < blanked.size(); ++line)
      blanked[line] = true;
  }
  const auto inside = [&](std::uint32_t line) { return line < blanked.size() && blanked[line]; };
  const auto drop_literals = [&](std::vector<SourceLiteral>& literals) {
    std::erase_if(literals, [&](const SourceLiteral& literal) { return inside(literal.line); });
  };
  drop_literals(scan.strings);
  drop_literals(scan.numbers);
  for (std::set<std::uint32_t>* lines :
       {&scan.recorded_literal_lines, &scan.unreasoned_recorded_literal_lines,
        &scan.infallible_lines, &scan.unreasoned_infallible_lines}) {
    std::erase_if(*lines, inside);
  }
  std::string code;
  code.reserve(scan.code.size());
  std::uint32_t line = 1;
  // Blanked lines lose their characters but keep their line feed, so later line numbers still
  // hold.
  for (const char c : scan.code) {
    if (c == '\n') {
      code += c;
      ++line;
    } else if (!inside(line)) {
      code += c;
    }
  }
  scan.code = std::move(code);
}

}  // namespace

ScannedSource scan_port_markers(std::string_view text, bool skip_test_items) {
  ScannedSource scan = Scanner(text).run();
  if (skip_test_items) drop_test_items(scan);
  return scan;
}

}  // namespace zelvane::recording
