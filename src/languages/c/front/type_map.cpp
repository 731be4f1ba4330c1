// C scalar type texts: their words, their normal spelling, and the fixed table of the bridge's
// kinds and Rust FFI spellings.
#include <algorithm>
#include <array>

#include "languages/c/front/front_end.h"

namespace zelvane::front_end {
namespace {

// Comparing characters directly keeps the answer independent of the locale and accepts a negative
// `char`, which std::isspace must not be given. The range from tab to carriage return also takes
// in newline, vertical tab and form feed.
bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The words are views into `text`, so its storage must outlive them. Only whitespace separates
// words: "unsigned  int " gives "unsigned" and "int", while "char*" stays one word.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t k = 0;
  while (k < text.size()) {
    while (k < text.size() && is_space(text[k]))
      ++k;
    std::size_t start = k;
    while (k < text.size() && !is_space(text[k]))
      ++k;
    // `start` equals `k` when the text ended in whitespace; the check keeps an empty word out of
    // the result.
    if (k > start) words.push_back(text.substr(start, k - start));
  }
  return words;
}

struct TableRow {
  std::string_view spelling;
  CTypeMapping mapping;
};

// Each spelling must have the form c_type_to_rust looks up: single spaces, with the sign first,
// then the length, then the base type. A row in another order would never match. A form ending in
// " int" may be left out when the shorter one is present: "signed long int" has no row and is
// found as "signed long".
constexpr std::array kScalars = {
    TableRow{"int", {"int", "std::ffi::c_int"}},
    TableRow{"signed", {"int", "std::ffi::c_int"}},
    TableRow{"signed int", {"int", "std::ffi::c_int"}},
    TableRow{"unsigned", {"int", "std::ffi::c_uint"}},
    TableRow{"unsigned int", {"int", "std::ffi::c_uint"}},
    TableRow{"short", {"int", "std::ffi::c_short"}},
    TableRow{"short int", {"int", "std::ffi::c_short"}},
    TableRow{"signed short", {"int", "std::ffi::c_short"}},
    TableRow{"unsigned short", {"int", "std::ffi::c_ushort"}},
    TableRow{"unsigned short int", {"int", "std::ffi::c_ushort"}},
    TableRow{"long", {"int", "std::ffi::c_long"}},
    TableRow{"long int", {"int", "std::ffi::c_long"}},
    TableRow{"signed long", {"int", "std::ffi::c_long"}},
    TableRow{"unsigned long", {"int", "std::ffi::c_ulong"}},
    TableRow{"unsigned long int", {"int", "std::ffi::c_ulong"}},
    TableRow{"long long", {"int", "std::ffi::c_longlong"}},
    TableRow{"long long int", {"int", "std::ffi::c_longlong"}},
    TableRow{"signed long long", {"int", "std::ffi::c_longlong"}},
    TableRow{"unsigned long long", {"int", "std::ffi::c_ulonglong"}},
    TableRow{"unsigned long long int", {"int", "std::ffi::c_ulonglong"}},
    TableRow{"char", {"int", "std::ffi::c_char"}},
    TableRow{"signed char", {"int", "std::ffi::c_schar"}},
    TableRow{"unsigned char", {"int", "std::ffi::c_uchar"}},
    TableRow{"int8_t", {"int", "i8"}},
    TableRow{"int16_t", {"int", "i16"}},
    TableRow{"int32_t", {"int", "i32"}},
    TableRow{"int64_t", {"int", "i64"}},
    TableRow{"uint8_t", {"int", "u8"}},
    TableRow{"uint16_t", {"int", "u16"}},
    TableRow{"uint32_t", {"int", "u32"}},
    TableRow{"uint64_t", {"int", "u64"}},
    TableRow{"size_t", {"int", "usize"}},
    TableRow{"uintptr_t", {"int", "usize"}},
    TableRow{"ssize_t", {"int", "isize"}},
    TableRow{"intptr_t", {"int", "isize"}},
    TableRow{"ptrdiff_t", {"int", "isize"}},
    TableRow{"float", {"number", "f32"}},
    TableRow{"double", {"number", "f64"}},
    TableRow{"bool", {"boolean", "bool"}},
    TableRow{"_Bool", {"boolean", "bool"}},
    TableRow{"void", {"void", "()"}},
};

std::optional<CTypeMapping> table_row(std::string_view spelling) {
  for (const TableRow& row : kScalars) {
    if (row.spelling == spelling) return row.mapping;
  }
  return std::nullopt;
}

std::string join_words(const std::vector<std::string_view>& words) {
  std::string out;
  for (std::string_view word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace

// Removes qualifiers that stand as whole words, so one glued to a star, as in "*const", stays. The
// result points into `type`, which must outlive it.
std::vector<std::string_view> c_type_words(std::string_view type) {
  std::vector<std::string_view> words = split_words(type);
  std::erase_if(
      words, [](std::string_view w) { return w == "const" || w == "volatile" || w == "restrict"; });
  return words;
}

std::vector<std::string_view> c_type_words_keep_cv(std::string_view type) {
  std::vector<std::string_view> words = split_words(type);
  std::erase_if(words, [](std::string_view w) { return w == "const"; });
  return words;
}

// Collapses whitespace and drops the qualifiers but keeps the order of the words: "int  const
// unsigned" becomes "int unsigned". Sorting is left to c_type_to_rust.
std::string normalize_c_type(std::string_view type) {
  return join_words(c_type_words(type));
}

// The sort key for c_type_to_rust: sign, length, base type, then everything else, such as typedef
// names and stars.
int c_type_word_rank(std::string_view word) {
  if (word == "signed" || word == "unsigned") return 0;
  if (word == "short" || word == "long") return 1;
  for (std::string_view base : {"int", "char", "void", "bool", "float", "_Bool", "double"}) {
    if (word == base) return 2;
  }
  return 3;
}

// Sorts the words by rank and looks the joined text up, retrying without a final "int". For
// example, "int long signed" sorts to "signed long int", which has no row, and the next round
// finds "signed long" as `std::ffi::c_long`. Blank text, pointers and unknown names give no
// mapping.
std::optional<CTypeMapping> c_type_to_rust(std::string_view type) {
  // Each round strips one trailing " int", so the loop ends.
  std::string spelling(type);
  for (;;) {
    std::vector<std::string_view> words = c_type_words(spelling);
    if (words.empty()) return std::nullopt;
    // Being stable, the sort leaves words of equal rank in the order they were written.
    std::stable_sort(words.begin(), words.end(), [](std::string_view a, std::string_view b) {
      return c_type_word_rank(a) < c_type_word_rank(b);
    });
    std::string sorted = join_words(words);
    if (std::optional<CTypeMapping> row = table_row(sorted)) return row;
    if (sorted.size() < 5 || !sorted.ends_with(" int")) return std::nullopt;
    // Cuts the four characters of " int". The assignment ends the use of `words`, whose views
    // point into the old `spelling`; the next round splits the new text afresh.
    spelling = sorted.substr(0, sorted.size() - 4);
  }
}

}  // namespace zelvane::front_end
