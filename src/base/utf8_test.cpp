/*
 * Tests UTF-8 checking, decoding, encoding and iteration on well-formed, overlong, surrogate,
 * out-of-range and truncated bytes. Beyond yes or no, the tests pin how many bytes a fault covers,
 * since that decides where reading resumes.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zelvane {
namespace {

TEST(Utf8, Validity) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // C0 AF would decode to "/" if overlong forms were let through. The last row gives its length so
  // that the nul stays inside the text.
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9", true},           // é
      {"\xF0\x9F\x98\x80", true},   // an emoji
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xE2\x82", false},          // truncated
      {std::string("a\0b", 3), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, ValidPrefixStopsAtTheFirstIllFormedSequence) {
  EXPECT_EQ(valid_utf8_prefix("plain"), 5u);
  EXPECT_EQ(valid_utf8_prefix("ab\xC3\xA9\xC0\xAF"), 4u);
  EXPECT_EQ(valid_utf8_prefix("\xE2\x82"), 0u);
  // Long ASCII runs are taken by the word: a fault at any place among them is still found.
  for (std::size_t at = 0; at < 20; ++at) {
    const std::string ascii(at, 'a');
    // Moving the fault from 0 to 19 puts it at every place within an eight-byte word, and the 17
    // letters after it leave whole words to read on.
    EXPECT_EQ(valid_utf8_prefix(ascii + "\xC0\xAF" + std::string(17, 'b')), at) << at;
    // A valid two-byte character must not stop the scan: at + 2 + 17 bytes are accepted.
    EXPECT_EQ(valid_utf8_prefix(ascii + "\xC3\xA9" + std::string(17, 'b')), at + 19) << at;
    EXPECT_EQ(valid_utf8_prefix(std::string(17, 'b') + ascii + "\xE2\x82"), at + 17) << at;
  }
}

TEST(Utf8, LossyReplacesMaximalSubparts) {
  // Each maximal ill-formed subsequence becomes one replacement character.
  EXPECT_EQ(utf8_lossy("a\xE2\x82"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  // After F0 the second byte must be at least 90, so F0 fails alone, and each 80 then fails as a
  // lead byte: three replacements.
  EXPECT_EQ(utf8_lossy("\xF0\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("ok \xC3\xA9"), "ok \xC3\xA9");
}

TEST(Utf8, DecodeAndEncode) {
  struct Case {
    std::string bytes;
    char32_t code_point;
    size_t length;
  };
  const Case cases[] = {
      {"a", U'a', 1},
      {"\xC3\xA9", U'\u00E9', 2},
      {"\xE2\x82\xAC", U'\u20AC', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xE2\x82", U'\uFFFD', 2},  // a truncated sequence is replaced as a whole
      {"\xFF", U'\uFFFD', 1},
      {"\xED\xA0\x80", U'\uFFFD', 1},  // a surrogate: each byte on its own
  };
  for (const Case& c : cases) {
    const DecodedChar d = decode_utf8(c.bytes, 0);
    EXPECT_EQ(d.code_point, c.code_point) << c.bytes;
    EXPECT_EQ(d.length, c.length) << c.bytes;
    std::string encoded;
    append_utf8(encoded, c.code_point);
    // Rows that decode to U+FFFD start from ill-formed bytes, which encoding can't give back, so
    // they skip the round trip.
    if (c.code_point != U'\uFFFD') {
      EXPECT_EQ(encoded, c.bytes);
    }
  }
  std::string out;
  append_utf8(out, 0xD800);
  append_utf8(out, 0x110000);
  EXPECT_EQ(out, "\uFFFD\uFFFD");
}

TEST(Utf8, IterateCharacters) {
  std::vector<std::pair<size_t, char32_t>> seen;
  for (const Utf8Char c : Utf8Chars("a\xC3\xA9\xFFz"))
    seen.emplace_back(c.offset, c.code_point);
  // Offsets count bytes: the two-byte letter at 1 puts FF at 3, and FF takes one byte, which puts
  // "z" at 4.
  EXPECT_EQ(seen, (std::vector<std::pair<size_t, char32_t>>{
                      {0, U'a'}, {1, U'\u00E9'}, {3, U'\uFFFD'}, {4, U'z'}}));
  // Iterators compare by offset, and for the empty text both stand at 0, so a loop body never
  // runs.
  EXPECT_EQ(Utf8Chars("").begin(), Utf8Chars("").end());
}

}  // namespace
}  // namespace zelvane
