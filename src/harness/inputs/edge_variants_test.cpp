/*
 * Checks the edge variants and literal places against small parameter lists built by hand.
 * Expected results are mostly JSON texts or counts, so they depend on the order in which
 * candidates are produced as well as on their values. The scalar lists are tested first because
 * the struct variants are built from them, then each source of candidates, and last the literal
 * places with their limit.
 */
#include "harness/inputs/edge_variants.h"

#include <gtest/gtest.h>

#include "json/read.h"
#include "json/write.h"

namespace zelvane::harness {
namespace {

// Builds a parameter that has no rest flag or native type set; tests that need one set it
// afterwards.
model::Param param(std::string ts_type, bool optional = false) {
  model::Param p;
  p.name = "p";
  p.ts_type = std::move(ts_type);
  p.optional = optional;
  return p;
}

// Writing the list as one JSON array lets a single comparison cover values, order and count.
std::string joined(const std::vector<json::Value>& values) {
  return json::to_string(json::Value(json::Array(values.begin(), values.end())));
}

TEST(CScalarEdgeValues, ByTypeName) {
  struct Case {
    std::string_view type;
    std::string_view want;
  };
  // The padded " int " shows that the name is trimmed. The size_t row goes up to 2^64 - 1, which
  // no signed 64-bit integer holds, so the value has to stay unsigned up to the text.
  const Case cases[] = {
      {"uint8_t", "[0,1,255,254,2]"},
      {"short", "[0,1,-1,-32768,32767]"},
      {" int ", "[0,1,-1,-2147483648,2147483647]"},
      {"unsigned char", "[0,1,255,254,2]"},
      {"long", "[0,1,-1,-9223372036854775808,9223372036854775807]"},
      {"size_t", "[0,1,18446744073709551615,18446744073709551614,2]"},
      {"bool", "[false,true]"},
      {"float",
       R"([0.0,1.0,-1.0,{"$num":"NaN"},{"$num":"Infinity"},{"$num":"-Infinity"},0.5,1e300])"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(joined(c_scalar_edge_values(c.type)), c.want) << c.type;
}

TEST(EdgeVariants, ShortBaseGivesNothing) {
  const std::vector<model::Param> params = {param("string"), param("string")};
  EXPECT_TRUE(edge_variants(params, json::Array{"a"}, false).empty());
}

// An "out" parameter has the candidates 0, -1 and 2147483647; the base already holds 0, so two
// variants remain.
TEST(EdgeVariants, CKindSkipsTheBaseValue) {
  const std::vector<model::Param> params = {param("out")};
  const std::vector<json::Array> variants = edge_variants(params, json::Array{0}, false);
  ASSERT_EQ(variants.size(), 2u);
  EXPECT_EQ(json::to_string(json::Value(variants[0])), "[-1]");
  EXPECT_EQ(json::to_string(json::Value(variants[1])), "[2147483647]");
}

TEST(EdgeVariants, RegexTrapsOnlyForPlainStrings) {
  const std::vector<model::Param> plain = {param("string")};
  const std::vector<model::Param> optional = {param("string", true)};
  // The base equals none of the twelve traps. If it were one of them, that trap would be skipped
  // and the difference would be 11.
  const json::Array base{"zzz"};
  const std::size_t without = edge_variants(plain, base, false).size();
  const std::vector<json::Array> with = edge_variants(plain, base, true);
  ASSERT_EQ(with.size(), without + 12);
  EXPECT_EQ(with.back()[0].as_string(), regex_trap_strings().back());
  EXPECT_EQ(edge_variants(optional, base, true).size(),
            edge_variants(optional, base, false).size());
}

TEST(EdgeVariants, StructObjectsWithRepeatsRemoved) {
  const std::vector<model::Param> params = {param("struct:P:int x,double y")};
  const std::vector<json::Array> variants = edge_variants(params, json::Array{nullptr}, false);
  // Five objects come from stepping both fields together and two from setting one field apart.
  // Index 3 pairs the fourth value of each field, and 5 and 6 are the two mixed objects. The null
  // base equals none of them, so nothing is skipped.
  ASSERT_EQ(variants.size(), 7u);
  EXPECT_EQ(json::to_string(variants[0][0]), R"({"x":0,"y":0.0})");
  EXPECT_EQ(json::to_string(variants[3][0]), R"({"x":-2147483648,"y":{"$num":"NaN"}})");
  EXPECT_EQ(json::to_string(variants[5][0]), R"({"x":0,"y":1.0})");
  EXPECT_EQ(json::to_string(variants[6][0]), R"({"x":1,"y":0.0})");
}

TEST(EdgeVariants, GoFixedArrayChangesTheFirstElementAndGrows) {
  model::Param p = param("int[]");
  // The native type selects the fixed array candidates, and only because the base list has the
  // three elements it declares.
  p.native_type = "[3]int64";
  const std::vector<model::Param> params = {p};
  const json::Array base{json::parse("[5,6,7]")};
  const std::vector<json::Array> variants = edge_variants(params, base, false);
  ASSERT_FALSE(variants.empty());
  // The last variant is the longer list and is checked apart; those before it may differ from the
  // base in the first element alone.
  for (std::size_t i = 0; i + 1 < variants.size(); ++i) {
    const json::Array& a = variants[i][0].as_array();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(json::to_string(json::Value(json::Array(a.begin() + 1, a.end()))), "[6,7]");
  }
  EXPECT_EQ(json::to_string(variants.back()[0]), "[5,6,7,5]");
}

TEST(EdgeVariants, RestAndParametersPastTheBaseStay) {
  model::Param rest = param("string[]");
  rest.rest = true;
  const std::vector<model::Param> params = {param("boolean"), rest};
  // Of false and true, true equals the base value, which leaves one variant. The "x" belongs to
  // the rest parameter and is carried over unchanged.
  const std::vector<json::Array> variants = edge_variants(params, json::Array{true, "x"}, false);
  ASSERT_EQ(variants.size(), 1u);
  EXPECT_EQ(json::to_string(json::Value(variants[0])), R"([false,"x"])");
}

// The places as "<index>=<value>", in order.
std::string places_text(const std::vector<std::pair<std::size_t, json::Value>>& places) {
  std::string out;
  for (const auto& [index, value] : places)
    out += (out.empty() ? "" : " ") + std::to_string(index) + "=" + json::to_string(value);
  return out;
}

TEST(LiteralPlaces, EachLiteralGoesToTheParametersOfItsShape) {
  // One literal of each shape: the float parameter takes both numbers, with 3 written as 3.0,
  // while 0.5 never fits an integer parameter. In the row with "len:0" the int parameter is at
  // index 1, not 2, because the length has no place in the argument list.
  const std::vector<json::Value> literals = {"GET", std::int64_t{3}, 0.5};
  model::Param rest = param("string[]");
  rest.rest = true;
  struct Case {
    const char* name;
    std::vector<model::Param> params;
    std::size_t args;
    const char* want;
  };
  const Case cases[] = {
      {"string, int and float",
       {param("string"), param("int"), param("number")},
       3,
       R"(0="GET" 1=3 2=3.0 2=0.5)"},
      {"an option takes what its inner type takes", {param("string", true)}, 1, R"(0="GET")"},
      {"untyped takes every literal", {param("any")}, 1, R"(0="GET" 0=3 0=0.5)"},
      {"booleans and lists take none", {param("boolean"), param("number[]")}, 2, ""},
      {"a C length parameter has no argument",
       {param("string"), param("len:0"), param("int")},
       2,
       R"(0="GET" 1=3)"},
      {"rest parameters and parameters past the list stay", {param("int"), rest}, 1, "0=3"},
      {"none past a short list", {param("string"), param("int")}, 1, R"(0="GET")"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(places_text(literal_places(c.params, c.args, literals)), c.want) << c.name;
}

TEST(LiteralPlaces, AtMostSixtyFour) {
  std::vector<json::Value> literals;
  for (int i = 0; i < 32; ++i)
    literals.emplace_back(std::to_string(i));
  const std::vector<model::Param> params(3, param("string"));
  const auto places = literal_places(params, 3, literals);
  // Three parameters with 32 strings each would give 96 places. The first two use up all 64, so
  // the last place is literal "31" at index 1 and the third parameter gets none.
  ASSERT_EQ(places.size(), 64u);
  EXPECT_EQ(places.back().first, 1u);
  EXPECT_EQ(places.back().second, json::Value("31"));
}

}  // namespace
}  // namespace zelvane::harness
