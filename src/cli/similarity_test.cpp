/*
 * Pins the similarity score to worked pairs and checks which candidate, if any, is suggested.
 */
#include "cli/similarity.h"

#include <gtest/gtest.h>

namespace zelvane::cli {
namespace {

TEST(Similarity, JaroOfKnownPairs) {
  EXPECT_NEAR(jaro_similarity("MARTHA", "MARHTA"), 0.944, 0.001);
  // Four bytes pair up without swaps: (4/5 + 4/8 + 1) / 3 = 0.767.
  EXPECT_NEAR(jaro_similarity("DIXON", "DICKSONX"), 0.767, 0.001);
  EXPECT_EQ(jaro_similarity("same", "same"), 1.0);
  EXPECT_EQ(jaro_similarity("abc", "xyz"), 0.0);
  EXPECT_EQ(jaro_similarity("", "x"), 0.0);
}

TEST(Similarity, ClosestMatchAboveTheThreshold) {
  const std::string_view commands[] = {"analyze", "bridge", "refresh", "record", "help"};
  EXPECT_EQ(closest_match("analyz", commands), "analyze");
  EXPECT_EQ(closest_match("recrod", commands), "record");
  // No candidate has two bytes in common with this word, so none passes 0.7.
  EXPECT_EQ(closest_match("zzz", commands), std::nullopt);
  const std::string_view options[] = {"force", "json", "help"};
  EXPECT_EQ(closest_match("forc", options), "force");
}

}  // namespace
}  // namespace zelvane::cli
