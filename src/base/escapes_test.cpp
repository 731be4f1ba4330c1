#include "base/escapes.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

// Every escape written reads back as the character it was written for, and no other letter
// reads as an escape.
TEST(Escapes, WrittenEscapesReadBack) {
  int escaped = 0;
  for (int code = 0; code < 256; ++code) {
    const char c = static_cast<char>(code);
    const std::string_view escape = short_escape(c);
    if (escape.empty()) continue;
    ++escaped;
    ASSERT_EQ(escape.size(), 2u) << code;
    EXPECT_EQ(escape[0], '\\') << code;
    EXPECT_EQ(short_escaped_char(escape[1]), c) << code;
  }
  EXPECT_EQ(escaped, 7);
  int letters = 0;
  for (int code = 0; code < 256; ++code)
    letters += short_escaped_char(static_cast<char>(code)).has_value();
  EXPECT_EQ(letters, 7);
  EXPECT_EQ(short_escape('/'), "");
  EXPECT_EQ(short_escaped_char('/'), std::nullopt);
}

}  // namespace
}  // namespace zelvane
