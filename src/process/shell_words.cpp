/*
 * Splits command text into words and operators in one pass, and quotes text back into a single
 * shell word. The text is decoded to code points first, so positions count characters and not
 * bytes, and words are encoded to UTF-8 again as they grow. `split_command_words` builds on
 * `shell_split` and throws where a real shell would be needed. The quoting functions all end in
 * `posix_single_quote`.
 */
#include "process/shell_words.h"

#include <algorithm>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"

namespace zelvane::process {
namespace {

bool is_one_of(char32_t c, std::u32string_view set) {
  return set.find(c) != std::u32string_view::npos;
}

std::u32string decode(std::string_view text) {
  std::u32string chars;
  for (const Utf8Char c : Utf8Chars(text))
    chars.push_back(c.code_point);
  return chars;
}

// The splitter's state: the tokens so far and the word being read.
class Splitter {
 public:
  explicit Splitter(std::string_view text) : chars_(decode(text)) {}

  // Each turn of the loop must move `pos_` forward. A word ends only at a space, a tab, an
  // operator or the end of the text, so parts that touch are joined: `"a b"c` gives the one word
  // `a bc`. A newline is no separator here and stays in the word. The tokens are moved out at the
  // end, so one Splitter serves one run.
  std::optional<std::vector<ShellToken>> run() {
    while (pos_ < chars_.size()) {
      const char32_t c = chars_[pos_];
      if (c == U' ' || c == U'\t') {
        end_word();
        at_boundary_ = true;
        ++pos_;
      } else if (c == U'#' && at_boundary_) {
        // No word can be pending here: `at_boundary_` is true only at the start or after a branch
        // that has already called `end_word`.
        return std::move(tokens_);  // the rest is a comment
      } else if (is_one_of(c, U"&;<>|")) {
        end_word();
        std::string op;
        append_utf8(op, c);
        // A `;` can begin an operator but not continue one, so `>&` is one token while `;;` gives
        // two.
        for (++pos_; pos_ < chars_.size() && is_one_of(chars_[pos_], U"|<>&"); ++pos_) {
          append_utf8(op, chars_[pos_]);
        }
        tokens_.push_back({std::move(op), true});
        at_boundary_ = true;
      } else {
        at_boundary_ = false;
        // Set before the part is read, so that `""`, which adds no character, still yields an
        // empty word.
        started_ = true;
        if (!read_word_part(c)) return std::nullopt;
      }
    }
    end_word();
    return std::move(tokens_);
  }

 private:
  // Gives 0 past the end, so a look ahead needs no bounds check of its own.
  char32_t at(size_t i) const { return i < chars_.size() ? chars_[i] : 0; }
  bool has(size_t i) const { return i < chars_.size(); }
  void add(char32_t c) { append_utf8(word_, c); }

  void end_word() {
    if (!started_) return;
    tokens_.push_back({std::move(word_), false});
    // A moved-from string has no specified content, so it is cleared before the next word.
    word_.clear();
    started_ = false;
  }

  // Reads the word part that starts with `c` at pos_; false when the text cannot be split.
  bool read_word_part(char32_t c) {
    switch (c) {
      case U'\'': {
        // Nothing is special between single quotes, not even a backslash, so the closing quote is
        // found first and everything before it is copied as it is.
        size_t close = pos_ + 1;
        while (has(close) && chars_[close] != U'\'')
          ++close;
        if (!has(close)) return false;
        for (size_t i = pos_ + 1; i < close; ++i)
          add(chars_[i]);
        pos_ = close + 1;
        return true;
      }
      case U'"':
        return read_double_quoted();
      case U'$':
        if (at(pos_ + 1) == U'(') return false;
        add(c);
        ++pos_;
        return true;
      case U'`':
        return false;
      case U'\\':
        read_backslash();
        return true;
      default:
        add(c);
        ++pos_;
        return true;
    }
  }

  // Starts with `pos_` on the opening quote and, on success, leaves it just after the closing one.
  bool read_double_quoted() {
    for (++pos_; has(pos_); ++pos_) {
      const char32_t c = chars_[pos_];
      if (c == U'"') {
        ++pos_;
        return true;
      }
      if (c == U'`') return false;
      if (c == U'$' && at(pos_ + 1) == U'(') return false;
      if (c == U'\\') {
        if (!has(pos_ + 1)) return false;
        const char32_t next = chars_[pos_ + 1];
        if (is_one_of(next, U"\"$\\`")) {
          add(next);
          // Together with the loop's own step this passes both characters, so the `$` of an
          // escaped `\$(` never reaches the check for `$(`.
          ++pos_;
          continue;
        }
      }
      add(c);
    }
    return false;  // no closing quote
  }

  void read_backslash() {
    if (!has(pos_ + 1)) {  // a backslash at the end is kept
      add(U'\\');
      ++pos_;
      return;
    }
    const char32_t c1 = chars_[pos_ + 1];
    if (c1 == U'$' && at(pos_ + 2) == U'(') {  // "\$(" gives "$(", the "(" read as ordinary
      add(U'$');
      pos_ += 2;
      return;
    }
    // A word that begins like a UNC path (\\server\share) keeps both backslashes.
    if (word_.empty() && c1 == U'\\' && has(pos_ + 2)) {
      const char32_t c2 = chars_[pos_ + 2];
      if (!is_whitespace(c2) && !is_one_of(c2, U"\"`$&';<>\\|")) {
        add(U'\\');
        ++pos_;  // the second backslash is read next, before a non-empty word
        return;
      }
    }
    if (is_whitespace(c1) || is_one_of(c1, U"\"`'\\|<>&;")) {
      add(c1);
      pos_ += 2;
      return;
    }
    // Otherwise the backslash stays (C:\Users, \$HOME) and c1 is read normally.
    add(U'\\');
    ++pos_;
  }

  std::u32string chars_;
  size_t pos_ = 0;
  std::vector<ShellToken> tokens_;
  std::string word_;
  bool started_ = false;
  bool at_boundary_ = true;
};

}  // namespace

std::optional<std::vector<ShellToken>> shell_split(std::string_view text) {
  return Splitter(text).run();
}

std::vector<std::string> split_command_words(std::string_view text) {
  const auto tokens = shell_split(text);
  if (!tokens) bail("cannot split `{}`", text);
  std::vector<std::string> words;
  for (const auto& token : *tokens) {
    // Stops at the first operator, so for `run > out 2>&1` the message names `>`.
    if (token.is_operator) {
      bail("`{}` uses the shell operator `{}`: put the pipeline in a script and give its path",
           text, token.text);
    }
    words.push_back(token.text);
  }
  return words;
}

std::string posix_single_quote(std::string_view text) {
  const std::u32string chars = decode(text);
  // `all_of` is true for an empty range, so without the first test an empty text would come back
  // unquoted and vanish as a word.
  const bool plain = !chars.empty() && std::all_of(chars.begin(), chars.end(), [](char32_t c) {
    return is_alphanumeric(c) || is_one_of(c, U"-_./=:,+%@");
  });
  if (plain) return std::string(text);
  std::string quoted = "'";
  // Working on bytes is enough here: in UTF-8 the byte of `'` never occurs inside a longer
  // character.
  for (const char c : text) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again, as no escape works between
      // single quotes.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string quote_for_user_shell(std::string_view text) {
  return posix_single_quote(text);
}

std::string quote_program_for_shell(const std::filesystem::path& program) {
  return posix_single_quote(display_path(program));
}

std::string quote_word_for_shell(std::string_view word) {
  return posix_single_quote(word);
}

std::string quote_path_for_shell(const std::filesystem::path& path) {
  return posix_single_quote(display_path(path));
}

}  // namespace zelvane::process
