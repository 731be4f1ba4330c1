/*
 * Replaces the contents of comments, strings and regex literals with filler of the same length, so
 * that a search of the result finds code only and its offsets still fit the source. One pass walks
 * the text, hands each literal or comment to a method that blanks it, and continues at the
 * position that method returns. Code interpolated into a string is left readable. The functions at
 * the end decode UTF-8 around a position and decide whether a match there starts a token, rather
 * than continuing a longer name or a member access.
 */
#include "effects/blank.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "base/text.h"

namespace zelvane::effects {
namespace {

bool is_hash_language(Language language) {
  return facts_of(language).hash_comments;
}

bool is_slash_language(Language language) {
  return facts_of(language).slash_comments;
}

// The dollar sign counts as part of a word, so a name such as $return is not taken for the keyword
// return when the text before a slash is examined.
bool is_ascii_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

enum class Brackets { Braces, Parentheses };
// Tells how comments inside an interpolation are handled: as ordinary bytes, skipped up to the
// first close, or skipped with nested block comments counted.
enum class Scanner { Plain, WithComments, WithNestingComments };

Scanner scanner_of(InterpolationComments comments) {
  switch (comments) {
    case InterpolationComments::None:
      return Scanner::Plain;
    case InterpolationComments::Flat:
      return Scanner::WithComments;
    case InterpolationComments::Nesting:
      return Scanner::WithNestingComments;
  }
  return Scanner::Plain;
}

struct Interpolation {
  std::size_t scan_start = 0;  // first byte after the opener
  Brackets brackets = Brackets::Braces;
  Scanner scanner = Scanner::Plain;
};

// Decisions read text_, which never changes, and writes go to out_, which starts as a copy of it.
// Both keep the same length, so one index serves for both. The result is moved out at the end, so
// an instance is good for one run.
class Blanker {
 public:
  Blanker(Language language, std::string_view text)
      : language_(language),
        slash_comments_(is_slash_language(language)),
        hash_comments_(is_hash_language(language)),
        text_(text),
        out_(text) {}

  std::string run() {
    std::size_t i = 0;
    const std::size_t n = text_.size();
    while (i < n) {
      char c = text_[i];
      if (slash_comments_ && i + 1 < n && c == '/' && text_[i + 1] == '/') {
        i = blank_line_comment(i);
        continue;
      }
      if (slash_comments_ && i + 1 < n && c == '/' && text_[i + 1] == '*') {
        std::size_t close = text_.find("*/", i + 2);
        std::size_t end = close == std::string_view::npos ? n : close + 2;
        blank(i, end);
        i = end;
        continue;
      }
      if (language_ == Language::Ts && c == '/') {
        if (std::size_t after = try_regex_literal(i); after != 0) {
          i = after;
          continue;
        }
      }
      // Must be recognized at the < already: one step later the # would start a line comment and
      // blank only the rest of that line.
      if (language_ == Language::PowerShell && i + 1 < n && c == '<' && text_[i + 1] == '#') {
        std::size_t close = text_.find("#>", i + 2);
        std::size_t end = close == std::string_view::npos ? n : close + 2;
        blank(i, end);
        i = end;
        continue;
      }
      if (c == '"' || c == '\'' || c == '`') {
        i = blank_string(i);
        continue;
      }
      if (hash_comments_ && c == '#') {
        // In PHP #[ opens an attribute, which is code, so only the # is stepped over.
        if (language_ == Language::Php && i + 1 < n && text_[i + 1] == '[') {
          ++i;
          continue;
        }
        i = blank_line_comment(i);
        continue;
      }
      ++i;
    }
    return std::move(out_);
  }

 private:
  void blank(std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k < out_.size(); ++k) {
      // Newlines stay, so line numbers hold. Each byte of a non-ASCII character becomes its own
      // question mark: a two-byte é turns into two of them, which keeps the byte offsets.
      unsigned char b = static_cast<unsigned char>(text_[k]);
      if (b == '\n') continue;
      out_[k] = b < 0x80 ? ' ' : '?';
    }
  }

  std::size_t blank_line_comment(std::size_t i) {
    std::size_t end = text_.find('\n', i);
    if (end == std::string_view::npos) end = text_.size();
    blank(i, end);
    return end;
  }

  // Returns the position after a regex literal starting at `i`, or 0 when the slash is not one.
  std::size_t try_regex_literal(std::size_t i) {
    // What stands before the slash, past any whitespace, decides between a regex and a division.
    std::size_t p = i;
    while (p > 0 && (text_[p - 1] == ' ' || text_[p - 1] == '\t' || text_[p - 1] == '\n' ||
                     text_[p - 1] == '\f' || text_[p - 1] == '\r')) {
      --p;
    }
    bool regex = false;
    if (p == 0) {
      regex = true;
    } else {
      char before = text_[p - 1];
      // After a word, a slash divides unless the word is one of these keywords: return /x/ holds a
      // regex, total / 2 does not.
      if (is_ascii_word(before)) {
        std::size_t w = p - 1;
        while (w > 0 && is_ascii_word(text_[w - 1]))
          --w;
        std::string_view word = text_.substr(w, p - w);
        for (std::string_view keyword :
             {"do", "of", "in", "new", "case", "else", "void", "await", "yield", "throw", "delete",
              "typeof", "return", "instanceof"}) {
          if (word == keyword) regex = true;
        }
      } else {
        // After ++ or -- the slash is read as a division, as in i++ / 2, although a single + or -
        // allows a regex.
        std::string_view two = p >= 2 ? text_.substr(p - 2, 2) : std::string_view();
        bool ok = two != "++" && two != "--";
        // An exclamation mark right after a name, a digit or a closing bracket is the postfix
        // assertion, so x! / 2 divides, while the one in = !/x/ negates a regex.
        if (ok && before == '!' && p >= 2) {
          char b2 = text_[p - 2];
          if ((b2 >= 'a' && b2 <= 'z') || (b2 >= 'A' && b2 <= 'Z') || (b2 >= '0' && b2 <= '9') ||
              b2 == '$' || b2 == ')' || b2 == ']' || b2 == '_') {
            ok = false;
          }
        }
        regex =
            ok && std::string_view("(,=:[!&|?{};+-*%<>~^").find(before) != std::string_view::npos;
      }
    }
    if (!regex) return 0;
    // Inside a character class a slash does not close the literal, as in /[/]/.
    bool in_class = false;
    for (std::size_t k = i + 1; k < text_.size(); ++k) {
      char c = text_[k];
      // A regex literal cannot span lines, so reaching the end of the line means that the slash
      // was something else.
      if (c == '\n') return 0;
      if (c == '\\') {
        ++k;
        continue;
      }
      if (c == '[') in_class = true;
      if (c == ']') in_class = false;
      if (c == '/' && !in_class) {
        // Only the body is blanked; the slashes and the flags remain. A quote inside the body
        // would otherwise open a string in the main loop.
        blank(i + 1, k);
        return k + 1;
      }
    }
    return 0;
  }

  // Looks at no more than three letters directly before the quote, so rf and fr prefixes are found
  // as well as a plain f.
  bool python_f_string(std::size_t quote) const {
    std::size_t k = quote;
    std::size_t letters = 0;
    while (k > 0 && letters < 3) {
      char c = text_[k - 1];
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) break;
      if (c == 'f' || c == 'F') return true;
      --k;
      ++letters;
    }
    return false;
  }

  bool csharp_interpolated(std::size_t quote) const {
    // The first test covers $" and @$", the second $@".
    if (quote >= 1 && text_[quote - 1] == '$') return true;
    return quote >= 2 && text_[quote - 2] == '$' && text_[quote - 1] == '@';
  }

  // The interpolation that opens at `m` inside a string opened by `q` at `quote`, if any.
  std::optional<Interpolation> opener(std::size_t m, char q, std::size_t quote) const {
    if (m + 1 >= text_.size()) return std::nullopt;
    char a = text_[m];
    char b = text_[m + 1];
    for (const InterpolationOpener& rule : facts_of(language_).interpolations) {
      const bool quoted = rule.quotes.find(q) != std::string_view::npos;
      // A rule either lists the quotes it applies to or, with other_quotes set, the ones it does
      // not apply to; this line skips the rule in both cases where the quote does not fit.
      if (quoted == rule.other_quotes) continue;
      if (a != rule.opener[0] || (rule.opener.size() > 1 && b != rule.opener[1])) continue;
      if (!prefixed(rule.prefix, quote)) continue;
      return Interpolation{m + rule.skip,
                           rule.parentheses ? Brackets::Parentheses : Brackets::Braces,
                           scanner_of(rule.comments)};
    }
    return std::nullopt;
  }

  bool prefixed(StringPrefix prefix, std::size_t quote) const {
    switch (prefix) {
      case StringPrefix::None:
        return true;
      case StringPrefix::FormatLetter:
        return python_f_string(quote);
      case StringPrefix::Dollar:
        return csharp_interpolated(quote);
    }
    return false;
  }

  // The position of the closing bracket of an interpolation, or none when the attempt ends.
  std::optional<std::size_t> scan_interpolation(const Interpolation& interp, char q) const {
    char open = interp.brackets == Brackets::Braces ? '{' : '(';
    char close = interp.brackets == Brackets::Braces ? '}' : ')';
    // The opener has already been passed, so the depth starts at one and the bracket that would
    // bring it to zero is the result.
    std::size_t depth = 1;
    const std::size_t n = text_.size();
    std::size_t k = interp.scan_start;
    while (k < n) {
      char c = text_[k];
      // Brackets inside a nested string must not count. Such a string also ends at a newline, so a
      // stray quote cannot swallow the lines below it.
      if (c == '"' || c == '\'') {
        std::size_t s = k + 1;
        while (s < n && text_[s] != c && text_[s] != '\n')
          s += text_[s] == '\\' ? 2 : 1;
        k = s + 1;
        continue;
      }
      if (interp.scanner != Scanner::Plain && c == '/' && k + 1 < n) {
        if (text_[k + 1] == '/') {
          std::size_t end = text_.find('\n', k);
          if (end == std::string_view::npos) return std::nullopt;
          // Stops on the newline and not after it, so that the newline test below still sees it.
          k = end;
          continue;
        }
        if (text_[k + 1] == '*') {
          std::size_t after = skip_block_comment(k, interp.scanner == Scanner::WithNestingComments);
          if (after == 0) return std::nullopt;
          k = after;
          continue;
        }
      }
      // A string in single quotes does not continue on the next line, so its interpolation may not
      // either.
      if (c == '\n' && q == '\'') return std::nullopt;
      if (c == open) {
        ++depth;
      } else if (c == close) {
        if (depth == 1) return k;
        --depth;
      }
      ++k;
    }
    return std::nullopt;
  }

  // The position after the block comment at `k`, or 0 when it is not closed.
  std::size_t skip_block_comment(std::size_t k, bool nesting) const {
    std::size_t depth = 1;
    std::size_t p = k + 2;
    while (p + 1 < text_.size()) {
      if (text_[p] == '*' && text_[p + 1] == '/') {
        if (--depth == 0 || !nesting) return p + 2;
        p += 2;
      } else if (nesting && text_[p] == '/' && text_[p + 1] == '*') {
        ++depth;
        p += 2;
      } else {
        ++p;
      }
    }
    return 0;
  }

  // Blanks the literal text of a string but keeps its quotes and its interpolations, and returns
  // the position after the closing quote. The ranges to keep are collected first, in ascending
  // order, and the gaps between them are blanked afterwards.
  std::size_t blank_string(std::size_t i) {
    const std::size_t n = text_.size();
    char q = text_[i];
    bool triple = q != '`' && i + 2 < n && text_[i + 1] == q && text_[i + 2] == q;
    std::size_t d = triple ? 3 : 1;
    std::size_t content = i + d;
    std::vector<std::pair<std::size_t, std::size_t>> code;
    std::size_t m = content;
    std::size_t e = n;
    while (m < n) {
      // A doubled brace is an escaped literal brace, but only in a string where a single one would
      // open an interpolation, hence the call to opener.
      if ((language_ == Language::Python || language_ == Language::CSharp) && m + 1 < n &&
          text_[m] == '{' && text_[m + 1] == '{' && opener(m, q, i)) {
        m += 2;
        continue;
      }
      if (auto interp = opener(m, q, i)) {
        if (auto closing = scan_interpolation(*interp, q)) {
          // The range runs from the opener through the closing bracket. When no closing bracket is
          // found, the opener is treated as plain text below.
          code.emplace_back(m, *closing + 1);
          m = *closing + 1;
          continue;
        }
      }
      char c = text_[m];
      if (triple) {
        if (m + 2 < n && c == q && text_[m + 1] == q && text_[m + 2] == q) {
          e = m;
          break;
        }
      } else if (c == q || (c == '\n' && q != '`')) {
        e = m;
        break;
      }
      // A backslash takes the next byte with it, so an escaped quote does not end the string. In
      // PowerShell the backslash is an ordinary character.
      m += (c == '\\' && language_ != Language::PowerShell) ? 2 : 1;
    }
    // For a template literal holding a ${b} c, the content starts at 1 and the kept range is 3 to
    // 7, so bytes 1 to 3 and 7 to 9 are blanked.
    std::size_t from = content;
    for (auto [start, end] : code) {
      blank(from, start);
      from = end;
    }
    blank(from, std::min(e, n));
    // For an unclosed string the end is already the text's size, and adding the quote length would
    // go past it.
    return std::min(e + d, n);
  }

  Language language_;
  // The language's comment styles, asked once rather than at every byte.
  bool slash_comments_;
  bool hash_comments_;
  std::string_view text_;
  std::string out_;
};

}  // namespace

std::string blank_strings_and_comments(Language language, std::string_view text) {
  return Blanker(language, text).run();
}

char32_t char_before(std::string_view text, std::size_t position) {
  if (position == 0 || position > text.size()) return 0;
  // Steps back over UTF-8 continuation bytes to the lead byte of the character that ends at the
  // position.
  std::size_t start = position - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
    --start;
  // The text is cut at the position so that decoding cannot read beyond it.
  return char_at(text.substr(0, position), start);
}

char32_t char_at(std::string_view text, std::size_t position) {
  if (position >= text.size()) return 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(position);
  if (lead < 0x80) return lead;
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // A continuation byte in the lead position, or a character cut off by the end of the text, gives
  // the replacement character.
  if (length == 1 || position + length > text.size()) return 0xFFFD;
  // The shift leaves the payload bits of the lead byte: five for two bytes, four for three, three
  // for four. For é, C3 gives 3 and A9 gives 29 in hexadecimal, which together make E9.
  char32_t value = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k)
    value = (value << 6) | (byte(position + k) & 0x3F);
  return value;
}

bool is_word_char(char32_t c) {
  if (c == '_' || c == '$') return true;
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  return is_alphanumeric(c);
}

// For a pattern such as fetch( this accepts a match after a space and refuses it in prefetch( and
// in api.fetch(. A pattern that starts with a dollar sign is accepted after a word character or a
// dot too, and one that starts with no word character is refused only after a dot.
bool at_token_start(std::string_view text, std::size_t position, std::string_view pattern) {
  if (position == 0) return true;
  char32_t before = char_before(text, position);
  char32_t first = char_at(pattern, 0);
  if (is_word_char(first)) {
    if (!is_word_char(before) && before != '.') return true;
    return first == '$';
  }
  return before != '.';
}

}  // namespace zelvane::effects
