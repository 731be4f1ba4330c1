// Words of type texts and source texts: maximal runs of ASCII letters and digits, "_",
// Unicode letters and digits, and "$" where the caller counts it as a word character.
#pragma once

#include <string_view>

#include "base/text.h"
#include "base/utf8.h"

namespace zelvane::ts {

/// Whether `c` belongs to a word; "$" does when `dollar` is set.
inline bool is_word_char(char32_t c, bool dollar) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           (dollar && c == '$');
  }
  return is_alphanumeric(c);
}

/// Calls `word(text)` for each word and `other(text)` for each character between words, in order.
template <typename Word, typename Other>
void split_words(std::string_view text, bool dollar, Word&& word, Other&& other) {
  std::size_t start = std::string_view::npos;
  for (Utf8Char c : Utf8Chars(text)) {
    if (is_word_char(c.code_point, dollar)) {
      if (start == std::string_view::npos) start = c.offset;
      continue;
    }
    if (start != std::string_view::npos) word(text.substr(start, c.offset - start));
    start = std::string_view::npos;
    other(text.substr(c.offset, c.length));
  }
  if (start != std::string_view::npos) word(text.substr(start));
}

/// Whether one word of `text` satisfies `test`.
template <typename Test>
bool any_word(std::string_view text, bool dollar, Test&& test) {
  bool found = false;
  split_words(
      text, dollar, [&](std::string_view w) { found = found || test(w); }, [](std::string_view) {});
  return found;
}

}  // namespace zelvane::ts
