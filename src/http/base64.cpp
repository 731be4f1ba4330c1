/*
 * Converts between raw bytes and padded Base64 text, and picks which of the two forms a body is
 * kept in. Both directions pass a group through one 24-bit integer, with four 6-bit digits on the
 * text side and three bytes on the other. The decoder's lookup table is derived at compile time
 * from the same alphabet the encoder indexes, so the two cannot drift apart.
 */
#include "http/base64.h"

#include <array>
#include <cstdint>

#include "base/error.h"
#include "base/utf8.h"

namespace zelvane::http {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int kInvalid = -1;

constexpr std::array<int, 256> make_values() {
  std::array<int, 256> values{};
  for (int& v : values)
    v = kInvalid;
  for (size_t i = 0; i < kAlphabet.size(); ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return values;
}

constexpr std::array<int, 256> kValues = make_values();

bool is_skipped_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

int value_of(char c) {
  // The unsigned cast keeps bytes from 0x80 up from becoming negative indexes where char is
  // signed. "=" is not in the alphabet, so padding in a digit's place throws here too.
  int v = kValues[static_cast<unsigned char>(c)];
  if (v == kInvalid) throw Error("invalid base64 character");
  return v;
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                 static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // A short tail is filled with zero bits: "f" (0x66) gives the digits 25 and 32, hence "Zg==".
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string decode_base64(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (!is_skipped_space(c)) clean += c;
  if (clean.empty()) return {};
  // Counted after white space is gone. The loop below relies on it to read clean[i + 3] without a
  // bounds check.
  if (clean.size() % 4 != 0) throw Error("base64 length must be a multiple of 4");

  std::string out;
  out.reserve(clean.size() / 4 * 3);
  for (size_t i = 0; i < clean.size(); i += 4) {
    bool last = i + 4 == clean.size();
    uint32_t n = static_cast<uint32_t>(value_of(clean[i])) << 18 |
                 static_cast<uint32_t>(value_of(clean[i + 1])) << 12;
    char c2 = clean[i + 2];
    char c3 = clean[i + 3];
    if (c2 == '=') {
      if (c3 != '=') throw Error("invalid base64 character");
      if (!last) throw Error("unexpected base64 padding before end");
      // Only the top 8 of the 12 bits read so far are kept; the low 4 bits of the second digit are
      // dropped unchecked.
      out += static_cast<char>(n >> 16);
    } else if (c3 == '=') {
      if (!last) throw Error("unexpected base64 padding before end");
      n |= static_cast<uint32_t>(value_of(c2)) << 6;
      out += static_cast<char>(n >> 16);
      out += static_cast<char>((n >> 8) & 0xFF);
    } else {
      n |= static_cast<uint32_t>(value_of(c2)) << 6 | static_cast<uint32_t>(value_of(c3));
      out += static_cast<char>(n >> 16);
      out += static_cast<char>((n >> 8) & 0xFF);
      out += static_cast<char>(n & 0xFF);
    }
  }
  return out;
}

BodyText body_as_text_or_base64(std::string bytes) {
  BodyText text;
  // The check comes before the move because the other branch still needs `bytes` intact.
  if (is_valid_utf8(bytes))
    text.body = std::move(bytes);
  else
    text.body_base64 = encode_base64(bytes);
  return text;
}

}  // namespace zelvane::http
