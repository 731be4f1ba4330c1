// UTF-8 checks, decoding and encoding, and the lossy conversion used wherever bytes of unknown
// encoding are shown as text.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace zelvane {

/// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

/// Length (1 to 4) of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when `bytes`
/// is empty or starts with an ill-formed sequence.
size_t utf8_sequence_length(std::string_view bytes);

/// The length of the longest prefix of `bytes` that is well-formed UTF-8: the offset of the
/// first ill-formed sequence, or the whole size.
size_t valid_utf8_prefix(std::string_view bytes);

/// Returns `bytes` as UTF-8 text, each maximal ill-formed subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

/// One character decoded from UTF-8: its code point and the number of bytes it took.
struct DecodedChar {
  char32_t code_point = 0;
  size_t length = 0;
};

/// Decodes the character that starts at byte `offset` of `bytes` (which must be before the end).
/// A maximal ill-formed subsequence decodes as U+FFFD with its own length, as `utf8_lossy` does.
DecodedChar decode_utf8(std::string_view bytes, size_t offset);

/// Appends the UTF-8 encoding of `code_point` to `out`; surrogates and values past U+10FFFF are
/// appended as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

/// One character met while iterating over a text: where it starts, its code point and length.
struct Utf8Char {
  size_t offset = 0;
  char32_t code_point = 0;
  size_t length = 0;
};

/// The characters of a UTF-8 text in order, for a range-for loop: `for (Utf8Char c :
/// Utf8Chars(text))`. Ill-formed bytes come out as U+FFFD, as `decode_utf8` decodes them.
class Utf8Chars {
 public:
  explicit Utf8Chars(std::string_view text) : text_(text) {}

  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Utf8Char;
    using difference_type = std::ptrdiff_t;
    using pointer = const Utf8Char*;
    using reference = const Utf8Char&;

    iterator() = default;
    iterator(std::string_view text, size_t offset) : text_(text) { load(offset); }
    reference operator*() const { return current_; }
    pointer operator->() const { return &current_; }
    iterator& operator++() {
      load(current_.offset + current_.length);
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const {
      return current_.offset == other.current_.offset;
    }

   private:
    void load(size_t offset) {
      current_.offset = offset;
      if (offset < text_.size()) {
        const DecodedChar c = decode_utf8(text_, offset);
        current_.code_point = c.code_point;
        current_.length = c.length;
      }
    }
    std::string_view text_;
    Utf8Char current_;
  };

  iterator begin() const { return iterator(text_, 0); }
  iterator end() const { return iterator(text_, text_.size()); }

 private:
  std::string_view text_;
};

}  // namespace zelvane
