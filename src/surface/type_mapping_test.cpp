/*
 * Pins the text-to-text behaviour of the type mapping with literal inputs and outputs. Types are
 * compared through render_rust_type, so a failure in the first test may come from parsing or from
 * rendering. The tests share no state and need no fixture.
 */
#include "surface/type_mapping.h"

#include <gtest/gtest.h>

namespace zelvane::surface {
namespace {

TEST(TypeMapping, TsTypeToRust) {
  // The rows fix precedence as well as names: "(string | null)[]" puts the Option inside the Vec,
  // while "string[] | undefined" puts it outside. A union with nothing left once null and
  // undefined are dropped still yields Option<String>, and a mixed union such as "number | string"
  // falls back to JSON.
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"readonly string[]", "Vec<String>"},
      {"Array<number>", "Vec<f64>"},
      {"ReadonlyArray<number>", "Vec<f64>"},
      {"string[][]", "Vec<Vec<String>>"},
      {"Promise<boolean>", "bool"},
      {"Promise<void>", "()"},
      {"(number)", "f64"},
      {"()", "serde_json::Value"},
      {"", "serde_json::Value"},
      {"string | null", "Option<String>"},
      {"undefined | string", "Option<String>"},
      {"'a' | 'b'", "String"},
      {"'a' | 'b' | null", "Option<String>"},
      {"number | string", "serde_json::Value"},
      {"null | undefined", "Option<String>"},
      {"(string | null)[]", "Vec<Option<String>>"},
      {"string[] | undefined", "Option<Vec<String>>"},
      {"(a: number) => void", "serde_json::Value"},
      {"((a: number) => void) | null", "Option<serde_json::Value>"},
      {"Record<string, number>", "serde_json::Value"},
      {"x is string", "bool"},
      {"asserts x is string", "()"},
      {"int", "i64"},
      {"pypath", "std::path::PathBuf"},
      {"pybytes", "Vec<u8>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(render_rust_type(ts_type_to_rust(c.text)), c.want) << c.text;
  // 5000 levels would strain a parser that recursed without a limit. The outermost level is still
  // a Vec, because the fallback to Json applies further in.
  std::string nested;
  for (int i = 0; i < 5000; ++i)
    nested += "Array<";
  nested += "int" + std::string(5000, '>');
  EXPECT_EQ(ts_type_to_rust(nested).kind, RustType::Kind::Vec);
}

TEST(TypeMapping, ParamsDefaultsAndWireKinds) {
  // Rest wraps the element type before optional wraps the result, hence Option<Vec<String>> and
  // not Vec<Option<String>>.
  model::Param rest{.name = "a", .ts_type = "string", .optional = true, .rest = true};
  EXPECT_EQ(render_rust_type(param_rust_type(rest)), "Option<Vec<String>>");
  // A rest parameter whose type is already a list isn't wrapped a second time.
  model::Param nums{.name = "a", .ts_type = "number[]", .rest = true};
  EXPECT_EQ(render_rust_type(param_rust_type(nums)), "Vec<f64>");
  EXPECT_EQ(pyo3_value_expr(" True "), "true");
  EXPECT_EQ(pyo3_value_expr("-42"), "-42");
  EXPECT_EQ(pyo3_value_expr("1_000"), "1000");
  EXPECT_EQ(pyo3_value_expr("3.25"), "3.25");
  EXPECT_EQ(pyo3_value_expr("2e3"), "2e3_f64");
  EXPECT_EQ(pyo3_value_expr("'abc'"), "String::from(\"abc\")");
  EXPECT_FALSE(pyo3_value_expr("\"it's\""));
  EXPECT_FALSE(pyo3_value_expr("None"));
  // The number exceeds the i64 maximum of 9223372036854775807, so no expression is given.
  EXPECT_FALSE(pyo3_value_expr("12345678901234567890"));
  EXPECT_EQ(wire_kind_of_rust_type("&mut Vec<i64>"), 0);
  EXPECT_EQ(wire_kind_of_rust_type("Option< String >"), 0);
  EXPECT_EQ(wire_kind_of_rust_type("Vec<u16>"), 2);
  for (const char* t : {"Vec<f32>", "&str", "Option<Vec<String>>", "HashMap<String, f64>"}) {
    EXPECT_EQ(wire_kind_of_rust_type(t), 1) << t;
  }
  EXPECT_TRUE(mentions_json_value("serde_json::Value"));
  EXPECT_TRUE(mentions_json_value("Vec<Value>"));
  EXPECT_FALSE(mentions_json_value("MyValues"));
}

TEST(TypeMapping, BorrowedParametersAreDecodedIntoTheirOwnedForm) {
  // A lifetime or a fixed-size array makes the borrow unsupported, and nullopt is expected just as
  // for a type that is no borrow.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"&str", "String"},        {" & str ", "String"},
      {"&[f64]", "Vec<f64>"},    {"&[Vec<String>]", "Vec<Vec<String>>"},
      {"&Value", "Value"},       {"&mut String", std::nullopt},
      {"&'a str", std::nullopt}, {"&[u8; 4]", std::nullopt},
      {"String", std::nullopt},
  };
  for (const auto& [type, owned] : cases)
    EXPECT_EQ(owned_form_of_borrow(type), owned) << type;
}

}  // namespace
}  // namespace zelvane::surface
