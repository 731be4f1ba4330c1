#include "base/hash.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

TEST(Hash, Sha256) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256("abc")[0], 0xba);

  Sha256 hasher;
  hasher.update("a");
  hasher.update("");
  hasher.update("bc");
  EXPECT_EQ(hasher.finish_hex(), sha256_hex("abc"));
  // After finishing, the hasher starts over.
  EXPECT_EQ(hasher.finish_hex(), sha256_hex(""));

  // Pieces with zero bytes in them, as a fingerprint over named files feeds them.
  hasher.update("Cargo.toml");
  hasher.update(std::string_view("\0", 1));
  hasher.update("abc");
  hasher.update(std::string_view("\0", 1));
  EXPECT_EQ(hasher.finish_hex().substr(0, 16), "6b5b95f1670c4adf");
}

TEST(Hash, Fnv1a64) {
  EXPECT_EQ(fnv1a64_hex(""), "cbf29ce484222325");
  EXPECT_EQ(fnv1a64_hex("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(fnv1a64_hex("foobar"), "85944171f73967e8");
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8u);

  Fnv1a64 hasher;
  hasher.update("foo");
  hasher.update("bar");
  EXPECT_EQ(hasher.value(), fnv1a64("foobar"));
  EXPECT_EQ(Fnv1a64(0).hex(), "0000000000000000");  // always sixteen digits

  Fnv1a64 seeded(0x9e3779b97f4a7c15);
  seeded.update("x");
  EXPECT_EQ(seeded.value(), (0x9e3779b97f4a7c15u ^ 'x') * kFnvPrime);
}

}  // namespace
}  // namespace zelvane
