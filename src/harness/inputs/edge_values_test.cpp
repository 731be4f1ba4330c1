/*
 * Pins down the generated inputs by writing drawn JSON values as text and then comparing that text
 * or counting how often it turns up. Each draw state starts from a fixed seed, so even the tests
 * that loop many times give the same result on every run. Tests of the draws come first, then
 * values drawn for port types and for parsed TypeScript types, and last the fixed lists, which
 * need no draw state.
 */
#include "harness/inputs/edge_values.h"

#include <gtest/gtest.h>

#include <set>

#include "json/read.h"
#include "json/write.h"

namespace zelvane::harness {
namespace {

using surface::RustType;
using Kind = RustType::Kind;

std::string text(const json::Value& value) {
  return json::to_string(value);
}

TEST(DrawState, FollowsXorshift64Star) {
  DrawState state{1};
  EXPECT_EQ(state.next(), 603088677u);
  EXPECT_EQ(state.next(), 1441256276u);
  EXPECT_EQ(state.next(), 1558742727u);
  // The returned numbers stay below 2^31, so the whole 64-bit word is checked too; a wrong step
  // could otherwise hide in bits the draws do not show.
  EXPECT_EQ(state.state, 0xd004003202803u);
}

TEST(DrawState, SeededFromNameAlwaysOdd) {
  const DrawState a = seeded_state(0, "parse", 0x9e3779b97f4a7c15);
  const DrawState b = seeded_state(0, "parse", 0x9e3779b97f4a7c15);
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(a.state & 1, 1u);
  // Seeds 0 and 1 would give the same state, since they differ only in the bit that is forced to
  // 1. Seed 256 differs in bit 8, which survives.
  EXPECT_NE(a.state, seeded_state(256, "parse", 0x9e3779b97f4a7c15).state);
}

TEST(EdgeValues, SameStateSameValueAndSamePlace) {
  const RustType type = RustType::vec(RustType::option(RustType::of(Kind::String)));
  for (std::uint64_t seed : {1u, 7u, 12345u}) {
    DrawState a{seed};
    DrawState b{seed};
    EXPECT_EQ(text(edge_values_for_type(type, a)), text(edge_values_for_type(type, b)));
    // Equal end states matter as much as equal values: one extra draw would shift everything drawn
    // afterwards.
    EXPECT_EQ(a.state, b.state);
  }
}

TEST(EdgeValues, UnitTakesNoDrawAndOptionOneDrawPerLevel) {
  DrawState state{99};
  EXPECT_EQ(text(edge_values_for_type(RustType::of(Kind::Unit), state)), R"({"$undefined":true})");
  EXPECT_EQ(state.state, 99u);

  // A Bool under two options: one draw per option level that goes on, then one for the bool.
  const RustType nested = RustType::option(RustType::option(RustType::of(Kind::Bool)));
  // The probe replays the expected draws by hand. When the outer option is absent, && skips the
  // second draw, so a path takes one, two or three draws.
  for (std::uint64_t seed = 1; seed < 200; seed += 2) {
    DrawState probe{seed};
    const bool absent_first = probe.one_in(4);
    const bool absent_second = !absent_first && probe.one_in(4);
    if (!absent_first && !absent_second) probe.next();
    DrawState drawn{seed};
    edge_values_for_type(nested, drawn);
    EXPECT_EQ(drawn.state, probe.state) << seed;
  }
}

TEST(EdgeValues, FloatsKeepTheirFractionAndSpecialsAreMarkers) {
  std::set<std::string> seen;
  DrawState state{3};
  for (int i = 0; i < 2000; ++i)
    seen.insert(text(edge_values_for_type(RustType::of(Kind::F64), state)));
  EXPECT_TRUE(seen.contains("1.0"));
  EXPECT_TRUE(seen.contains("9007199254740992.0"));
  EXPECT_TRUE(seen.contains(R"({"$num":"-0"})"));
  EXPECT_TRUE(seen.contains(R"({"$num":"NaN"})"));
  EXPECT_FALSE(seen.contains("null"));
  // Eighteen texts mean that the whole list of edge floats came up and that no two of them are
  // written alike.
  EXPECT_EQ(seen.size(), 18u);
}

TEST(EdgeValues, StringsAreEntriesOrTwoJoined) {
  std::set<std::string> entries;
  for (std::string_view entry : edge_strings())
    entries.insert(std::string(entry));
  DrawState state{5};
  int joined = 0;
  for (int i = 0; i < 1000; ++i) {
    const json::Value value = edge_values_for_type(RustType::of(Kind::String), state);
    ASSERT_TRUE(value.is_string());
    // A joined string that happens to equal a listed entry counts as not joined, so this can only
    // undercount the joins.
    if (!entries.contains(value.as_string())) ++joined;
  }
  EXPECT_GT(joined, 100);
  EXPECT_LT(joined, 300);
}

TEST(EdgeValues, BytesPathsAndLists) {
  DrawState state{11};
  for (int i = 0; i < 200; ++i) {
    const json::Value bytes = edge_values_for_type(RustType::of(Kind::Bytes), state);
    ASSERT_LE(bytes.as_object().at("$bytes").as_array().size(), 5u);
    const json::Value path = edge_values_for_type(RustType::of(Kind::Path), state);
    ASSERT_TRUE(path.as_object().at("$path").is_string());
    const json::Value list = edge_values_for_type(RustType::vec(RustType::of(Kind::I64)), state);
    ASSERT_LE(list.as_array().size(), 3u);
  }
}

// References count towards the depth as objects do: the reference stands at 0, 2 and 4, the
// objects at 1, 3 and 5, and the member at 6 becomes null.
TEST(TsTypeValue, SelfReferenceStopsAtDepthSix) {
  const std::vector<model::TypeDecl> declarations = {
      {.name = "Node", .text = "interface Node { next: Node }", .plain_alias = false}};
  DrawState state{1};
  const json::Value value = ts_type_value(ts::parse_ts_type("Node"), declarations, state, 0);
  // Reference, object, reference, object, ... until depth 6 gives null.
  EXPECT_EQ(text(value), R"({"next":{"next":{"next":null}}})");
}

// A text outside the allowed set fails, but nothing asks that each allowed text be seen. An
// optional member may be left out, and a name without a declaration gives one of the JSON samples.
TEST(TsTypeValue, LiteralsUnionsAndUnknownNames) {
  struct Case {
    std::string_view type;
    std::set<std::string> allowed;
  };
  const std::vector<Case> cases = {
      {"'a' | 'b'", {R"("a")", R"("b")"}},
      {"42", {"42.0"}},
      {"true", {"true"}},
      {"null", {"null"}},
      {"undefined", {R"({"$undefined":true})"}},
      {"[boolean, null]", {"[true,null]", "[false,null]"}},
      {"{ a?: null }", {"{}", R"({"a":null})"}},
      {"Missing",
       {"null", "true", "0", R"("x")", "[]", "{}", R"({"a":"b"})", R"({"a":{"b":"c"}})",
        R"(["a",1])"}},
  };
  for (const Case& c : cases) {
    DrawState state{17};
    for (int i = 0; i < 50; ++i) {
      const std::string got = text(ts_type_value(ts::parse_ts_type(c.type), {}, state, 0));
      EXPECT_TRUE(c.allowed.contains(got)) << c.type << " gave " << got;
    }
  }
}

// A number literal type stands for its own value, however TypeScript lets it be written.
TEST(TsTypeValue, NumberLiteralsInEveryNotation) {
  // The wanted texts carry a fraction because the values are floats: 0x1F is 16 + 15 = 31, written
  // 31.0.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"42", "42.0"},      {"-5", "-5.0"},        {"1e3", "1000.0"},  {"0.5", "0.5"},
      {"1_000", "1000.0"}, {"1_000.5", "1000.5"}, {"0x1F", "31.0"},   {"0X1f", "31.0"},
      {"0b101", "5.0"},    {"0o17", "15.0"},      {"-0x10", "-16.0"},
  };
  for (const auto& [type, want] : cases) {
    DrawState state{5};
    EXPECT_EQ(text(ts_type_value(ts::parse_ts_type(type), {}, state, 0)), want) << type;
  }
}

TEST(EncodeCaseValue, FixedListsPerType) {
  const std::vector<json::Value> ints = encode_case_value(RustType::of(Kind::I64));
  // 2147483648 is one past the largest 32-bit integer and -2147483649 one below the smallest.
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it must stay an integer.
  for (std::string_view want : {"-7", "2147483648", "-2147483649", "9007199254740993",
                                "9223372036854775807", "-9223372036854775808"}) {
    EXPECT_NE(std::find(ints.begin(), ints.end(), json::parse(want)), ints.end()) << want;
  }
  const std::vector<json::Value> paths = encode_case_value(RustType::of(Kind::Path));
  ASSERT_EQ(paths.size(), 10u);
  EXPECT_EQ(text(paths[8]), "{\"$path\":\"my docs/\u00fcn\u00efc\u00f6d\u00e9 \u6587\u4ef6.md\"}");
  const std::vector<json::Value> optional =
      encode_case_value(RustType::option(RustType::of(Kind::Bool)));
  EXPECT_EQ(text(json::Value(json::Array(optional.begin(), optional.end()))),
            R"([{"$undefined":true},false,true])");
  // The empty list leads, then each element value stands alone in a list, so the two Bool values
  // give three lists.
  const std::vector<json::Value> list = encode_case_value(RustType::vec(RustType::of(Kind::Bool)));
  EXPECT_EQ(text(json::Value(json::Array(list.begin(), list.end()))), "[[],[false],[true]]");
}

}  // namespace
}  // namespace zelvane::harness
