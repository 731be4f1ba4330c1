/*
 * Pins the exact Rust text and grouping keys made from JSON values. A table runs many value and
 * type pairs through render_value_literal, including values that must be refused, and separate
 * tests cover signed zero, types carried as JSON and the removal of marker escapes. The last test
 * fixes the text of comparisons and tuples. Because whole strings are compared, a change in
 * spacing or number layout shows up here.
 */
#include "diffing/batch/batch_literal.h"

#include <gtest/gtest.h>

#include "json/read.h"
#include "json/write.h"

namespace zelvane::diffing {
namespace {

struct LiteralCase {
  const char* json;
  const char* type;
  const char* literal;  // nullptr: the value does not fit the type
  // nullptr: the key is not compared, either because the value is refused or because the case is
  // about the literal alone.
  const char* key;
};

TEST(BatchLiteral, RendersEachTypeOrRefusesTheValue) {
  // The numbers after "F:" are the double's 64 bits read as an unsigned integer, so 1 and 1.0 both
  // give 4607182418800017408. Several rows sit on either side of a limit: 0.00015 and 0.000015
  // around the switch to an exponent, 65535 and 65536 for u16, and the ends of the i64 range. The
  // two "$utf16" rows starting with 55357 show a lone surrogate replaced and a full pair joined.
  const LiteralCase cases[] = {
      {"1.5", "f64", "1.5_f64", "F:4609434218613702656"},
      {"1", " f64 ", "1.0_f64", "F:4607182418800017408"},
      {"1.0", "f64", "1.0_f64", "F:4607182418800017408"},
      {"0.1", "f64", "0.1_f64", "F:4591870180066957722"},
      {"1e16", "f64", "1e16_f64", "F:4846369599423283200"},
      {"1234.5", "f64", "1234.5_f64", nullptr},
      {"0.00015", "f64", "0.00015_f64", nullptr},
      {"0.000015", "f64", "1.5e-5_f64", nullptr},
      {"-2.5e300", "f64", "-2.5e300_f64", nullptr},
      {R"({"$num":"-0"})", "f64", "-0.0_f64", "F:9223372036854775808"},
      {"0", "f64", "0.0_f64", "F:0"},
      {R"({"$num":"NaN"})", "f64", "f64::NAN", "F:NaN"},
      {R"({"$num":"-Infinity"})", "f64", "f64::NEG_INFINITY", nullptr},
      {R"({"$num":"1.5"})", "f64", nullptr, nullptr},
      {R"("1")", "f64", nullptr, nullptr},
      {"-7", "i64", "-7_i64", "I:-7"},
      {R"({"$int":"-9223372036854775808"})", "i64", "i64::MIN", "I:-9223372036854775808"},
      {R"({"$int":"+12"})", "i64", "12_i64", "I:12"},
      {R"({"$int":"+"})", "i64", nullptr, nullptr},
      {R"({"$int":""})", "i64", nullptr, nullptr},
      {R"({"$int":"+-3"})", "i64", nullptr, nullptr},
      {R"({"$int":"1 "})", "i64", nullptr, nullptr},
      {R"({"$int":"9223372036854775808"})", "i64", nullptr, nullptr},
      {"9223372036854775808", "i64", nullptr, nullptr},
      {"1.0", "i64", nullptr, nullptr},
      {"65535", "u16", "65535_u16", "U16:65535"},
      {"65536", "u16", nullptr, nullptr},
      {"-1", "u16", nullptr, nullptr},
      {"true", "bool", "true", "B:true"},
      {"0", "bool", nullptr, nullptr},
      {R"("a\"b\n")", "String", R"(String::from("a\"b\n"))", R"(S:"a\"b\n")"},
      {R"("x")", "&str", R"(String::from("x"))", R"(S:"x")"},
      {R"({"$utf16":[55357]})", "String", "String::from(\"\xEF\xBF\xBD\")", nullptr},
      {R"({"$utf16":[55357,56832]})", "String", "String::from(\"\xF0\x9F\x98\x80\")", nullptr},
      {R"({"$utf16":[65536]})", "String", nullptr, nullptr},
      {"null", "Option<f64>", "None", "O:None"},
      {R"({"$undefined":true})", "Option <f64>", "None", "O:None"},
      {"2", "Option< f64 >", "Some(2.0_f64)", "O:Some(F:4611686018427387904)"},
      {R"("x")", "Option<f64>", nullptr, nullptr},
      {"[]", "Vec<i64>", "vec![]", "V:[]"},
      {"[1,2]", "Vec<i64>", "vec![1_i64, 2_i64]", "V:[I:1,I:2]"},
      {"[1,2.5]", "Vec<i64>", nullptr, nullptr},
      {"[[true],[]]", "Vec<Vec<bool>>", "vec![vec![true], vec![]]", "V:[V:[B:true],V:[]]"},
      {"1", "()", nullptr, nullptr},
  };
  for (const LiteralCase& c : cases) {
    SCOPED_TRACE(std::string(c.json) + " as " + c.type);
    bool needs_json = false;
    auto rendered = render_value_literal(json::parse(c.json), c.type, false, needs_json);
    if (c.literal == nullptr) {
      EXPECT_FALSE(rendered.has_value());
      // A refused value has no literal or key to compare.
      continue;
    }
    ASSERT_TRUE(rendered.has_value());
    EXPECT_EQ(rendered->literal, c.literal);
    if (c.key != nullptr) {
      EXPECT_EQ(rendered->key, c.key);
    }
    // None of the types in the table is carried as JSON, so the flag must stay as it was set.
    EXPECT_FALSE(needs_json);
  }
}

TEST(BatchLiteral, ZeroAndNegativeZeroHaveDifferentKeysWhileOneAndOnePointZeroShare) {
  bool needs_json = false;
  auto zero = render_value_literal(json::parse("0.0"), "f64", false, needs_json);
  auto negative = render_value_literal(json::parse(R"({"$num":"-0"})"), "f64", false, needs_json);
  ASSERT_TRUE(zero && negative);
  // The two values compare equal as doubles, so grouping by value would merge them; their keys
  // differ in the sign bit.
  EXPECT_NE(zero->key, negative->key);
}

TEST(BatchLiteral, JsonCarriedValuesCallTheJsonHelpers) {
  bool needs_json = false;
  // The key shows the compact form: spaces are dropped, while "b" stays ahead of "a" as in the
  // input. In the literal the text is escaped once more, so the quote inside "q\"" ends up behind
  // three backslashes.
  auto value = render_value_literal(json::parse(R"({"b": [1, "q\""], "a": null})"), "Value", false,
                                    needs_json);
  ASSERT_TRUE(value);
  EXPECT_TRUE(needs_json);
  EXPECT_EQ(value->literal,
            R"(parse_deep_json::<serde_json::Value>("{\"b\":[1,\"q\\\"\"],\"a\":null}"))");
  EXPECT_EQ(value->key, R"(J:{"b":[1,"q\""],"a":null})");

  // An escaped marker-like object keeps its escape for a Value parameter, and loses it for a
  // JSON-carried type when the markers are converted.
  const char* escaped = R"({"$object":{"$num":"x"}})";
  // Cleared by hand because rendering does not reset it.
  needs_json = false;
  // Conversion is requested, yet a Value parameter must keep the escape.
  value = render_value_literal(json::parse(escaped), "serde_json::Value", true, needs_json);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->key, std::string("J:") + escaped);
  // The map type has no branch of its own and goes through from_json, where the same request
  // removes the escape.
  value = render_value_literal(json::parse(escaped), "HashMap<String, f64>", true, needs_json);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->key, R"(J:{"$num":"x"})");
  EXPECT_EQ(value->literal, R"(from_json("{\"$num\":\"x\"}"))");
  // Without the request the same type keeps the escape, so the flag alone makes the difference.
  value = render_value_literal(json::parse(escaped), "HashMap<String, f64>", false, needs_json);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->key, std::string("J:") + escaped);
}

TEST(BatchLiteral, PlainJsonValueUnwrapsOnlyEscapedMarkers) {
  // In order: an escape inside an array is removed; "name" is not a marker, so its wrapper stays;
  // a second member beside "$object" means it is no escape; and nested escapes lose one wrapper at
  // each level.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"$object":{"$num":"NaN"}}])", R"([{"$num":"NaN"}])"},
      {R"({"$object":{"name":1}})", R"({"$object":{"name":1}})"},
      {R"({"$object":{"$num":"1"},"x":2})", R"({"$object":{"$num":"1"},"x":2})"},
      {R"({"k":{"$object":{"$map":{"$object":{"$set":[]}}}}})", R"({"k":{"$map":{"$set":[]}}})"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(json::to_string(plain_json_value(json::parse(in))), out) << in;
}

TEST(BatchLiteral, ComparisonsAndTuples) {
  // The actual expression already starts with "&", so the expected side is borrowed as well to
  // compare two references.
  EXPECT_EQ(result_comparison("String", "String::from(\"a\")", "&got[0]", "None", "false"),
            "&got[0] == &String::from(\"a\")");
  // The leading space in the type is trimmed before matching; with it left in, this would fall to
  // value_matches.
  EXPECT_EQ(result_comparison(" i64", "3_i64", "&got[0]", "None", "false"), "*&got[0] == 3_i64");
  EXPECT_EQ(result_comparison("f64", "1.5_f64", "&actual_vec[slot]", "None", "false"),
            "f64_matches(1.5_f64, *&actual_vec[slot], None)");
  // Vec has no comparison of its own, so it is the general form, the only one that passes on the
  // last setting.
  EXPECT_EQ(result_comparison("Vec<f64>", "vec![]", "&got[0]", "Some(1e-6)", "true"),
            "value_matches(&vec![], &got[0], Some(1e-6), true)");
  EXPECT_EQ(tuple_expression({}), "()");
  // The comma is what makes this a tuple in Rust and not a parenthesised value.
  EXPECT_EQ(tuple_expression({"a"}), "(a,)");
  EXPECT_EQ(tuple_expression({"a", "b"}), "(a, b,)");
}

}  // namespace
}  // namespace zelvane::diffing
