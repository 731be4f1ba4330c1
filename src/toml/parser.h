// Reads TOML text into the sections, lines, keys and values of a document, keeping every byte
// of it, and refuses what the grammar refuses. Which keys and tables may stand together is
// decided by the tree built over the result (tree.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "toml/document.h"
#include "toml/value.h"

namespace zelvane::toml {

/// A document as read: its sections in order, the first one without header.
struct ParsedText {
  bool bom = false;
  std::vector<Section> sections;
  std::string trailing;
};

/// Throws the parse error at byte `offset` of `text`: "TOML parse error at line L, column C: M",
/// the column counted in characters from 1.
[[noreturn]] void fail_at(std::string_view text, size_t offset, std::string_view message);

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  /// The whole text as a document. Throws Error for text that TOML refuses.
  ParsedText document();
  /// The whole text as one value, spaces and line breaks around it allowed. Throws Error.
  Value single_value();

 private:
  [[noreturn]] void fail(std::string_view message) const { fail_at(s_, pos_, message); }
  [[noreturn]] void fail_at_offset(size_t offset, std::string_view message) const {
    fail_at(s_, offset, message);
  }
  bool at_end() const { return pos_ >= s_.size(); }
  char peek(size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
  bool looking_at(std::string_view text) const { return s_.substr(pos_).starts_with(text); }

  void check_utf8() const;
  std::string spaces();
  std::string blank_lines();
  void comment();
  void line_break();
  std::string line_end(std::string_view after_what);

  Section header();
  Entry key_value_line();
  DottedKey dotted_key();
  void simple_key(Key& key);

  Value value(int depth);
  Value string_value();
  std::string basic_string();
  std::string literal_string();
  std::string multiline_string(char quote);
  void escape(std::string& out);
  std::string_view take_plain_run(char quote);
  bool closing_quotes(char quote, std::string& out);
  Value array(int depth);
  Value inline_table(int depth);
  Value scalar();
  Value date_time(std::string_view token, size_t start);
  Value number(std::string_view token, size_t start);
  Value floating(std::string_view token, size_t start);

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace zelvane::toml
