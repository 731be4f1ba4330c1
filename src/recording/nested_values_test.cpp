#include "recording/nested_values.h"

#include <gtest/gtest.h>

#include "json/read.h"
#include "json/write.h"

namespace zelvane::recording {
namespace {

TEST(NestedValues, Recognition) {
  const struct {
    std::string_view text;
    std::optional<NestedKind> kind;
    bool padded = false;
    std::string_view value = "";
  } cases[] = {
      {R"({"a": 1})", NestedKind::JsonText, false, R"({"a":1})"},
      {" \n[1, 2]", NestedKind::JsonText, false, "[1,2]"},
      {"[1, 2", std::nullopt},
      {"42", std::nullopt},
      {"\"s\"", std::nullopt},
      {"eyJhIjoxfQ==", NestedKind::Base64Standard, true, R"({"a":1})"},
      {"eyJhIjoxfQ", NestedKind::Base64UrlSafe, false, R"({"a":1})"},
      {"WyI/Pz4iXQ==", NestedKind::Base64Standard, true, R"(["??>"])"},
      {"WyI_Pz4iXQ==", NestedKind::Base64UrlSafe, true, R"(["??>"])"},
      {"eyJhIjoxfQ=", std::nullopt},    // padded, length not a multiple of 4
      {"eyJhIjoxfQ===", std::nullopt},  // three "="
      {"WyI/Pz4-XQ==", std::nullopt},   // both alphabets
      {"eyJhIjoxfR==", std::nullopt},   // leftover bits not zero
      {"MTIzNDU=", std::nullopt},       // JSON, but the number 12345
      {"eyJ=", std::nullopt},           // body shorter than 4
      {"eyJh IjoxfQ==", std::nullopt},  // a stray character
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<NestedText> nested = decode_nested(c.text);
    ASSERT_EQ(nested.has_value(), c.kind.has_value()) << c.text;
    if (!nested) continue;
    EXPECT_EQ(nested->kind, *c.kind) << c.text;
    EXPECT_EQ(nested->padded, c.padded) << c.text;
    EXPECT_EQ(json::to_string(nested->value), c.value) << c.text;
    // Re-encoding an unchanged value gives the canonical text back.
    if (*c.kind != NestedKind::JsonText) {
      EXPECT_EQ(encode_nested(nested->value, nested->kind, nested->padded), c.text);
    }
  }
}

TEST(NestedValues, Base64Encode) {
  EXPECT_EQ(base64_encode("", false, true), "");
  EXPECT_EQ(base64_encode("f", false, true), "Zg==");
  EXPECT_EQ(base64_encode("fo", false, true), "Zm8=");
  EXPECT_EQ(base64_encode("fo", false, false), "Zm8");
  EXPECT_EQ(base64_encode("foobar", false, true), "Zm9vYmFy");
  EXPECT_EQ(base64_encode("\xfb\xff", false, true), "+/8=");
  EXPECT_EQ(base64_encode("\xfb\xff", true, false), "-_8");
}

TEST(NestedValues, LeafPaths) {
  const json::Value value =
      json::parse(R"({"a": [1, {"b/c": null, "d~e": true}], "e": {}, "f": [], "g": "s"})");
  EXPECT_EQ(leaf_paths(value), (std::vector<std::string>{"/a/0", "/a/1/b~1c", "/a/1/d~0e", "/g"}));

  json::Array many;
  for (int i = 0; i < 70; ++i)
    many.emplace_back(i);
  const std::vector<std::string> paths = leaf_paths(many);
  ASSERT_EQ(paths.size(), 64U);
  EXPECT_EQ(paths.back(), "/63");
}

TEST(NestedValues, ExhaustiveChangesOfSmallDocuments) {
  EXPECT_EQ(mutate_nested_json(R"({"a": true})", false, 0, 40),
            (std::vector<std::string>{R"({"a":false})", R"({"a":null})"}));
  EXPECT_EQ(mutate_nested_json(R"({"a": null})", false, 0, 40),
            (std::vector<std::string>{R"({"a":true})", R"({"a":0})", R"({"a":"x"})", R"({"a":[]})",
                                      R"({"a":{}})", R"({"a":{"a":"b"}})",
                                      R"({"a":{"a":{"b":"c"}}})", R"({"a":["a",1]})"}));
  // First replacements of every leaf come before any second one.
  EXPECT_EQ(mutate_nested_json(R"({"a": true, "b": true})", false, 0, 3),
            (std::vector<std::string>{R"({"a":false,"b":true})", R"({"a":true,"b":false})",
                                      R"({"a":null,"b":true})"}));
  // The outer encoding is kept: base64 without padding stays so.
  EXPECT_EQ(mutate_nested_json("eyJhIjp0cnVlfQ", false, 0, 1),
            (std::vector<std::string>{"eyJhIjpmYWxzZX0"}));
  EXPECT_TRUE(mutate_nested_json("plain text", false, 0, 40).empty());
  EXPECT_TRUE(mutate_nested_json("[]", false, 0, 40).empty());
  EXPECT_TRUE(mutate_nested_json(R"({"a": true})", false, 0, 0).empty());
}

TEST(NestedValues, NumberLeavesTakePlainBoundaryNumbers) {
  const std::vector<json::Value> numbers = nested_leaf_replacements(json::Value(0), false, 0);
  // Eight integers and eight plain floats (negative zero is a marker and left out) and null,
  // less the leaf itself.
  ASSERT_EQ(numbers.size(), 16U);
  EXPECT_EQ(numbers.front(), json::Value(-7));
  EXPECT_TRUE(numbers.back().is_null());
  for (const json::Value& number : numbers)
    EXPECT_NE(number, json::Value(0));
}

TEST(NestedValues, OnlyTheFirst64LeavesChange) {
  json::Array many;
  for (int i = 0; i < 70; ++i)
    many.emplace_back(true);
  const std::string text = json::to_string(many);
  const std::vector<std::string> changes = mutate_nested_json(text, false, 0, 1000);
  ASSERT_EQ(changes.size(), 128U);  // false and null for each of 64 leaves
  for (const std::string& change : changes) {
    const json::Value value = json::parse(change);
    for (size_t i = 64; i < 70; ++i)
      EXPECT_EQ(value.as_array()[i], json::Value(true));
  }
}

TEST(NestedValues, StringsInsideAreOpenedUntilDepthThree) {
  // {"tok": base64 of {"x":true}}
  const std::string outer = R"({"tok":"eyJ4Ijp0cnVlfQ=="})";
  const auto inner_changed = [](const std::string& change) {
    const std::optional<NestedText> nested = decode_nested(change);
    const json::Value* tok = nested ? nested->value.find("tok") : nullptr;
    if (tok == nullptr || !tok->is_string()) return false;
    const std::optional<NestedText> inner = decode_nested(tok->as_string());
    return inner && inner->kind == NestedKind::Base64Standard && inner->padded &&
           json::to_string(inner->value) == R"({"x":false})";
  };
  const std::vector<std::string> at_top = mutate_nested_json(outer, false, 0, 40);
  ASSERT_FALSE(at_top.empty());
  EXPECT_TRUE(inner_changed(at_top.front()));

  const std::vector<std::string> at_limit = mutate_nested_json(outer, false, 3, 40);
  ASSERT_FALSE(at_limit.empty());
  for (const std::string& change : at_limit)
    EXPECT_FALSE(inner_changed(change)) << change;
}

TEST(NestedValues, DateLeavesGetOtherSpellings) {
  const std::vector<json::Value> dates =
      nested_leaf_replacements(json::Value("1970-01-01T00:00:00Z"), false, 0);
  // 33 spellings and null, less the one equal to the leaf.
  ASSERT_EQ(dates.size(), 33U);
  EXPECT_EQ(dates.front(), json::Value("1970-01-01T00:00:00.000Z"));
  EXPECT_TRUE(dates.back().is_null());
}

TEST(NestedValues, RandomChangesFollowTheDrawOrder) {
  // Seed 5 draws one round that sets false; seed 3 draws two rounds ending on false.
  uint64_t state = 5;
  EXPECT_EQ(mutate_nested(R"({"a": true})", false, state, 0), R"({"a":false})");
  EXPECT_EQ(state, 0xa00b42e014484c85ULL);
  state = 3;
  EXPECT_EQ(mutate_nested(R"({"a": true})", false, state, 0), R"({"a":false})");
  EXPECT_EQ(state, 0x3e36f47cb81a015fULL);

  // Nothing nested, or nothing to change, takes no draw.
  state = 5;
  EXPECT_FALSE(mutate_nested("plain", false, state, 0).has_value());
  EXPECT_FALSE(mutate_nested("{}", false, state, 0).has_value());
  EXPECT_EQ(state, 5U);
}

TEST(NestedValues, RandomChangesAreRepeatableAndKeepTheEncoding) {
  const std::string text = "eyJkIjoiMjAyNC0wMi0yOSIsIm4iOjEsIm8iOm51bGwsInMiOiJoaSJ9";
  ASSERT_TRUE(decode_nested(text).has_value());
  for (uint64_t seed = 1; seed < 200; seed += 2) {
    uint64_t first = seed;
    uint64_t second = seed;
    const std::optional<std::string> a = mutate_nested(text, true, first, 0);
    const std::optional<std::string> b = mutate_nested(text, true, second, 0);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a, b);
    EXPECT_EQ(first, second);
    const std::optional<NestedText> nested = decode_nested(*a);
    ASSERT_TRUE(nested.has_value()) << *a;
    EXPECT_EQ(nested->kind, NestedKind::Base64UrlSafe);
    EXPECT_FALSE(nested->padded);
  }
}

TEST(NestedValues, RandomChangesOpenNoStringsPastTheDepthLimit) {
  // A caller past the limit (here 5) must not open strings either, so that hostile input
  // nested many levels deep cannot run the mutation down without end.
  const std::string outer = R"({"tok":"eyJ4Ijp0cnVlfQ=="})";
  for (uint64_t seed = 1; seed < 400; seed += 2) {
    uint64_t state = seed;
    const std::optional<std::string> changed = mutate_nested(outer, false, state, 5);
    ASSERT_TRUE(changed.has_value());
    const json::Value parsed = json::parse(*changed);
    const json::Value* tok = parsed.find("tok");
    if (tok == nullptr || !tok->is_string() || tok->as_string() == "eyJ4Ijp0cnVlfQ==") continue;
    EXPECT_FALSE(decode_nested(tok->as_string()).has_value()) << *changed;
  }
}

TEST(NestedValues, CaseArguments) {
  const json::Value with_kwargs =
      json::parse(R"({"kwargs": {"k": 1}, "args": ["a", 2], "fn": "f", "ok": 3})");
  EXPECT_EQ(json::to_string(case_arguments(with_kwargs, 0, "new")),
            R"({"fn":"f","args":["new",2],"kwargs":{"k":1}})");
  const json::Value empty_kwargs = json::parse(R"({"args": ["a"], "kwargs": {}})");
  EXPECT_EQ(json::to_string(case_arguments(empty_kwargs, 0, "b")), R"({"fn":null,"args":["b"]})");
}

TEST(NestedValues, PickRandomValue) {
  uint64_t state = 5;
  const std::vector<json::Value> values = {1, 2, 3};
  const json::Value picked = pick_random_value(values, state);
  uint64_t again = 5;
  EXPECT_EQ(picked, pick_random_value(values, again));
  EXPECT_NE(state, 5U);
}

}  // namespace
}  // namespace zelvane::recording
