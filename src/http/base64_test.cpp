/*
 * Pins the Base64 functions to known vectors, exact error messages and the choice between text and
 * Base64 for a body. The vector table is run in both directions, and the refusal table compares
 * the rendered text of each Error.
 */
#include "http/base64.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error.h"

namespace zelvane::http {
namespace {

struct Vector {
  std::string bytes;
  std::string text;
};

// RFC 4648, section 10.
const Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  for (const Vector& v : kVectors) {
    EXPECT_EQ(encode_base64(v.bytes), v.text) << v.bytes;
    EXPECT_EQ(decode_base64(v.text), v.bytes) << v.text;
    // White space anywhere is skipped.
    std::string spaced;
    // Wraps each character in four white space characters, so "Zg==" grows from 4 to 20 characters
    // but still counts as one group once they are skipped.
    for (char c : v.text)
      spaced += std::string(" \t") + c + "\r\n";
    EXPECT_EQ(decode_base64(spaced), v.bytes) << spaced;
  }
  EXPECT_EQ(decode_base64(" \t\r\n\f"), "");
  // All 256 byte values: 85 full groups and one byte left over, so the padded tail is covered as
  // well.
  std::string all;
  for (int i = 0; i < 256; ++i)
    all += static_cast<char>(i);
  EXPECT_EQ(decode_base64(encode_base64(all)), all);
}

TEST(Base64, RefusesBadTextWithItsMessage) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The cases of four characters get past the length check and fail on a digit or on padding. "\v"
  // belongs here because the decoder does not count it as white space.
  const Case cases[] = {
      {"Zm9", "base64 length must be a multiple of 4"},
      {"Zm9vY", "base64 length must be a multiple of 4"},
      {"Zg==Zm9v", "unexpected base64 padding before end"},
      {"Zm8=Zm9v", "unexpected base64 padding before end"},
      {"Zg=a", "invalid base64 character"},
      {"=Zm9", "invalid base64 character"},
      {"Z=9v", "invalid base64 character"},
      {"Zm-_", "invalid base64 character"},
      {"Zm9\v", "invalid base64 character"},
      {"Zm9\xC3", "invalid base64 character"},
  };
  for (const Case& c : cases) {
    try {
      decode_base64(c.text);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const Error& e) {
      EXPECT_EQ(e.render(), c.message) << c.text;
    }
  }
}

// "g" is 32 and "h" is 33, so they differ only in a bit that a one-byte group discards; "8" (60)
// and "9" (61) do the same for a two-byte group.
TEST(Base64, DropsLeftoverBitsOfAPaddedGroup) {
  EXPECT_EQ(decode_base64("Zh=="), decode_base64("Zg=="));
  EXPECT_EQ(decode_base64("Zm9="), decode_base64("Zm8="));
}

TEST(Base64, ChoosesTextForUtf8BodiesAndBase64ForOthers) {
  BodyText binary = body_as_text_or_base64(std::string("\xFF\xFE", 2));
  EXPECT_FALSE(binary.body);
  EXPECT_EQ(binary.body_base64, "//4=");

  BodyText accented = body_as_text_or_base64("caf\xC3\xA9 cr\xC3\xA8me");
  EXPECT_EQ(accented.body, "caf\xC3\xA9 cr\xC3\xA8me");
  EXPECT_FALSE(accented.body_base64);

  BodyText empty = body_as_text_or_base64("");
  EXPECT_EQ(empty.body, "");
  EXPECT_FALSE(empty.body_base64);
}

}  // namespace
}  // namespace zelvane::http
