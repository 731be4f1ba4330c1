// The scan shared by the reader and the writer of JSON strings: the bytes a string literal
// holds as they are, skipped many at a time.
#pragma once

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvane::json {

/// True for the bytes a JSON string literal holds as they are: ASCII that is neither a
/// quote, a backslash nor a control character.
inline constexpr std::array<bool, 256> kPlainStringBytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x80; ++c)
    table[c] = true;
  table['"'] = false;
  table['\\'] = false;
  return table;
}();

/// The first byte at or after `p` (and before `end`) that is not plain, or `end`.
inline const char* skip_plain(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A signed comparison: bytes from 0x80 up count as below the space too.
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                     _mm_cmplt_epi8(bytes, space));
    const int mask = _mm_movemask_epi8(special);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p != end && kPlainStringBytes[static_cast<unsigned char>(*p)])
    ++p;
  return p;
}

}  // namespace zelvane::json
