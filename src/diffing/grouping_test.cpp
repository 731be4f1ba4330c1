/*
 * Pins down the rules by which mismatches are folded: which digits leave a path, which bytes are
 * hashed, what keeps groups apart and how they are ordered. Inputs are either built by a small
 * helper that supplies a ready position or parsed from JSON text when the position must be missing
 * or unreadable. Expected ids are computed with the hash function or `group_id`, not stored as
 * literals.
 */
#include "diffing/grouping.h"

#include <gtest/gtest.h>

#include "base/hash.h"
#include "json/read.h"
#include "json/write.h"

namespace zelvane::diffing {
namespace {

json::Value parse(std::string_view text) {
  return json::parse(text);
}

// Leaves out "expected" and "actual", so tests using it depend on the stored position being read.
json::Value mismatch(std::string_view fn, std::string_view channel, std::string_view path,
                     std::string_view kind) {
  json::Object at{{"channel", channel}, {"path", path}, {"kind", kind}};
  return json::Object{{"fn", fn}, {"at", std::move(at)}};
}

TEST(NormalizeGroupPath, EmptiesIndexesOutsideQuotedKeys) {
  struct Case {
    std::string_view path;
    std::string_view group;
  };
  // The escaped quote case would lose the 1 in its key if \" were taken as the closing quote.
  const Case cases[] = {
      {"$.items[3].name", "$.items[].name"},     {"$[0][12]", "$[][]"},
      {R"($["a[1]"])", R"($["a[1]"])"},          {R"($["x[2]"][4])", R"($["x[2]"][])"},
      {R"($["q\"[1]"][7])", R"($["q\"[1]"][])"}, {"$", "$"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(normalize_group_path(c.path), c.group) << c.path;
}

TEST(GroupId, HashesTheFourPartsJoinedByNul) {
  const At at{.channel = "return", .kind = "value"};
  // The length counts 1 + 1 + 6 + 1 + 1 + 5 = 15 bytes; without it the string would end at the
  // first NUL. The two NULs in a row enclose the empty path.
  const std::string bytes("f\0return\0\0value", 15);
  EXPECT_EQ(group_id("f", at, std::nullopt), fnv1a64_hex(bytes).substr(0, 8));
  // The root path "$" is not the same as having no path.
  EXPECT_NE(group_id("f", at, "$"), group_id("f", at, std::nullopt));
  EXPECT_EQ(group_id(std::nullopt, at, std::nullopt).size(), 8U);
}

TEST(GroupMismatches, FoldsIndexesAndKeepsChannelsAndFunctionsApart) {
  const std::vector<json::Value> mismatches = {
      mismatch("f", "return", "$[0].name", "value"),
      mismatch("f", "return", "$[5].name", "value"),
      mismatch("f", "throw", "$[0].name", "value"),
      mismatch("g", "return", "$[0].name", "value"),
  };
  // Items 0 and 5 both become "$[].name" and merge; the other two differ in channel or function,
  // so four mismatches give three groups.
  const std::vector<model::Group> groups = group_mismatches(mismatches);
  ASSERT_EQ(groups.size(), 3U);
  EXPECT_EQ(groups[0].cases, 2U);
  EXPECT_EQ(groups[0].path, "$[].name");
  EXPECT_EQ(groups[0].fn, "f");
  EXPECT_EQ(groups[0].example, mismatches[0]);
  EXPECT_EQ(groups[1].channel, "throw");
  EXPECT_EQ(groups[2].fn, "g");
  EXPECT_EQ(groups[0].id, group_id("f", At{.channel = "return", .kind = "value"}, "$[].name"));
}

TEST(GroupMismatches, LargestFirstWithTiesInTheOrderFirstMet) {
  const std::vector<json::Value> mismatches = {
      mismatch("a", "return", "$", "value"), mismatch("b", "return", "$", "value"),
      mismatch("c", "return", "$", "value"), mismatch("a", "return", "$", "value"),
      mismatch("c", "return", "$", "value"), mismatch("a", "return", "$", "value"),
      mismatch("c", "return", "$", "value"),
  };
  // The counts are a 3, b 1 and c 3. The tie puts a before c, and b comes last although it was met
  // second.
  const std::vector<model::Group> groups = group_mismatches(mismatches);
  ASSERT_EQ(groups.size(), 3U);
  EXPECT_EQ(groups[0].fn, "a");
  EXPECT_EQ(groups[1].fn, "c");
  EXPECT_EQ(groups[2].fn, "b");
  EXPECT_EQ(groups[0].cases + groups[1].cases + groups[2].cases, mismatches.size());
  EXPECT_TRUE(group_mismatches({}).empty());
}

TEST(GroupMismatches, LocatesEntriesWithoutAReadablePosition) {
  const std::vector<json::Value> mismatches = {
      parse(R"({"fn":7,"expected":{"ok":1},"actual":{"ok":2}})"),
      parse(R"({"expected":{"ok":1},"actual":{"ok":3},"at":{"channel":"return"}})"),
      parse(R"({"fn":"h","expected":{"ok":1},"actual":{"missing":true}})"),
  };
  // The first entry has no "at" and the second has one without path or kind, so both are located
  // from their values. They share a group even though the actual values 2 and 3 differ, because
  // values are not part of the id.
  const std::vector<model::Group> groups = group_mismatches(mismatches);
  ASSERT_EQ(groups.size(), 2U);
  // A function name that is not a string groups as if it were empty.
  EXPECT_EQ(groups[0].cases, 2U);
  EXPECT_FALSE(groups[0].fn);
  EXPECT_EQ(groups[0].channel, "return");
  EXPECT_EQ(groups[0].path, "$");
  EXPECT_EQ(groups[0].kind, "value");
  EXPECT_EQ(groups[1].kind, "no response");
  EXPECT_FALSE(groups[1].path);
}

TEST(GroupAppFailures, CountsEachCaseOncePerGroup) {
  At text_at;
  text_at.channel = "stdout";
  text_at.kind = "text";
  text_at.path = "$.items[3]";
  const std::vector<model::Failure> failures = {
      {"first", {}, {{"status", "d\n", std::nullopt}}},
      {"second", {}, {{"stdout", "d\n", text_at}, {"stdout", "d\n", text_at}}},
      {"third", {}, {{"stdout", "d\n", text_at}, {"status", "d\n", std::nullopt}}},
  };
  // The second failure repeats one stdout problem, which counts once. Both groups therefore reach
  // 2, and status stays first because it was met first; counting each problem would give stdout 3
  // and reverse the order.
  const std::vector<model::Group> groups = group_app_failures(failures);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].channel, "status");  // equal counts keep the order first seen
  EXPECT_EQ(groups[0].kind, "value");
  EXPECT_EQ(groups[0].cases, 2u);
  EXPECT_EQ(groups[0].example, json::Value("first"));
  EXPECT_FALSE(groups[0].fn);
  EXPECT_EQ(groups[1].path, "$.items[]");
  EXPECT_EQ(groups[1].cases, 2u);
  EXPECT_EQ(groups[1].example, json::Value("second"));
}

}  // namespace
}  // namespace zelvane::diffing
