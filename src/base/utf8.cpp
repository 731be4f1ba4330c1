/*
 * Checks, decodes and encodes UTF-8. Checking, decoding and lossy conversion all rest on
 * sequence_length, which judges the bytes at one position, so they agree on what is well-formed
 * and on how many bytes one U+FFFD stands for. Callers step through a text by the length it
 * returns or, where they replace, by the length in `bad`. Encoding stands apart and works from the
 * code point alone.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace zelvane {
namespace {

// Length of the well-formed sequence starting at `s[i]`, or 0 with `bad` set to the
// length of the maximal ill-formed prefix to replace.
size_t sequence_length(std::string_view s, size_t i, size_t& bad) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t lead = b(i);
  // At least the lead byte is consumed on failure, so a caller that steps by `bad` always moves
  // forward.
  bad = 1;
  if (lead < 0x80) return 1;
  size_t need;
  // These bounds apply to the second byte only. They shut out overlong forms after E0 and F0,
  // surrogates after ED, and values past U+10FFFF after F4.
  uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // `bad` grows with each byte accepted: for E2 82 followed by "b" it reaches 2 before the third
  // byte fails, so "b" is left to be read on its own.
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const uint8_t c = b(i + k);
    const uint8_t l = k == 1 ? lo : 0x80;
    const uint8_t h = k == 1 ? hi : 0xBF;
    if (c < l || c > h) return 0;
    bad = k + 1;
  }
  return need + 1;
}

}  // namespace

size_t utf8_sequence_length(std::string_view bytes) {
  size_t bad = 0;
  return bytes.empty() ? 0 : sequence_length(bytes, 0, bad);
}

bool is_valid_utf8(std::string_view bytes) {
  return valid_utf8_prefix(bytes) == bytes.size();
}

size_t valid_utf8_prefix(std::string_view bytes) {
  size_t bad = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    // Runs of ASCII, the most of most texts, are passed over eight bytes at a time.
    while (i + 8 <= bytes.size()) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      // A byte outside ASCII has its top bit set, so one mask tests all eight, whatever the byte
      // order. On a hit `i` stays put and the bytes are judged singly below.
      if ((word & 0x8080808080808080u) != 0) break;
      i += 8;
    }
    // The loop above may end exactly at the end of the text, where sequence_length would read past
    // it.
    if (i == bytes.size()) break;
    const size_t n = sequence_length(bytes, i, bad);
    if (n == 0) return i;
    i += n;
  }
  return i;
}

DecodedChar decode_utf8(std::string_view bytes, size_t offset) {
  size_t bad = 0;
  const size_t n = sequence_length(bytes, offset, bad);
  if (n == 0) return {U'\uFFFD', bad};
  const auto b = [&](size_t k) {
    return static_cast<char32_t>(static_cast<uint8_t>(bytes[offset + k]));
  };
  switch (n) {
    case 1:
      return {b(0), 1};
    case 2:
      return {(b(0) & 0x1F) << 6 | (b(1) & 0x3F), 2};
    case 3:
      // E2 82 AC gives 2 << 12 | 2 << 6 | 2C, which is U+20AC.
      return {(b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F), 3};
    default:
      return {(b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F), 4};
  }
}

void append_utf8(std::string& out, char32_t c) {
  // Replacing first lets U+FFFD take the three-byte branch below like any other character.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  const auto put = [&](char32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | c >> 6);
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | c >> 12);
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | c >> 18);
    put(0x80 | (c >> 12 & 0x3F));
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // This is a first guess, not a limit: a lone FF grows from one byte to three.
  out.reserve(bytes.size());
  size_t bad = 0;
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = sequence_length(bytes, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace zelvane
