#include "analyze/scan.h"

#include <gtest/gtest.h>

namespace zelvane::analyze {
namespace {

TEST(SourceText, DecodesUtf8AndUtf16) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view bytes;
    std::string_view text;
    bool replaced;
  };
  const Case cases[] = {
      {"plain é"sv, "plain é", false},
      {"a\xff"
       "b"sv,
       "a\uFFFDb", true},
      // Little-endian, with a surrogate pair for U+1F600.
      {"\xff\xfeh\0\x3d\xd8\x00\xde"sv, "h\U0001F600", false},
      // Big-endian, with a two-byte and a three-byte character.
      {"\xfe\xff\0h\0\xe9\x20\xac"sv, "hé€", false},
      // A lone low surrogate or an odd length is not UTF-16: the bytes are read as UTF-8.
      {"\xff\xfe\x00\xdc"sv, "\uFFFD\uFFFD\0\uFFFD"sv, true},
      {"\xff\xfeh"sv, "\uFFFD\uFFFDh", true},
  };
  for (const Case& c : cases) {
    const SourceText decoded = decode_source_bytes(c.bytes);
    EXPECT_EQ(decoded.text, c.text) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded.replaced, c.replaced) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace zelvane::analyze
