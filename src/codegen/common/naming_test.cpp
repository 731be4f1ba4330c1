/*
 * Pins the exact names the naming functions give, mostly through tables of input and expected
 * output. Generated files, classes and environment variables carry these names, so a changed
 * expectation here means changed names in generated code. Failures in the table loops print the
 * input that caused them.
 */
#include "codegen/common/naming.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace zelvane::codegen {
namespace {

// Both views point at string literals, which live for the whole run.
struct Case {
  std::string_view input;
  std::string_view want;
};

// Matching is case-sensitive, so "Type" passes unchanged while "Self" is a path keyword. "union"
// is in neither list and stays as it is.
TEST(Naming, EscapeRustIdent) {
  const Case cases[] = {
      {"crate", "crate_"},  {"gen", "r#gen"},  {"Self", "Self_"},   {"", ""},
      {"_", "__"},          {"self", "self_"}, {"super", "super_"}, {"type", "r#type"},
      {"yield", "r#yield"}, {"try", "r#try"},  {"Type", "Type"},    {"union", "union"},
      {"parse", "parse"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(escape_rust_ident(c.input), c.want) << c.input;
}

TEST(Naming, SnakeCaseIdent) {
  // "Self" gives "self_" rather than "Self_" because the word is lowered before it is escaped.
  // "ΣΑΣ" ends in "σ", not the final form "ς", since every letter is lowered alone, and "İ" grows
  // into an `i` plus a combining dot. The no-break space is neither letter nor number and turns
  // into an underscore.
  const Case cases[] = {
      {"parseJSON", "parse_json"},
      {"XMLParser", "xml_parser"},
      {"v2Value", "v2_value"},
      {"fs::readFile", "fs_read_file"},
      {"_private", "_private"},
      {"match", "r#match"},
      {"Type", "r#type"},
      {"Self", "self_"},
      {"a--b", "a__b"},
      {"kebab-case name", "kebab_case_name"},
      {"HTMLParser", "html_parser"},
      {"getHTTPResponseCode", "get_http_response_code"},
      {"ABC", "abc"},
      {"a1B", "a1_b"},
      {"$el", "_el"},
      {"", ""},
      {"_", "__"},
      // Non-ASCII letters: upper case is lowered with the full mapping, lower case is kept.
      {"größeÄndern", "größe_ändern"},
      {"ÉtéÀ", "été_à"},
      {"İx", "i\u0307x"},
      {"ΣΑΣ", "σασ"},
      {"x²", "x²"},
      {"día", "día"},
      {"a\u00a0b", "a_b"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(snake_case_ident(c.input), c.want) << c.input;
}

TEST(Naming, RustModuleIdent) {
  // Each non-ASCII character gives one underscore whatever its byte length, so "größe" has two in
  // a row.
  const Case cases[] = {
      {"Parser", "parser"},         {"2d", "unit_2d"},
      {"type", "unit_type"},        {"", "unit_"},
      {"self", "unit_self"},        {"yield", "yield"},
      {"my-unit.ts", "my_unit_ts"}, {"größe", "gr__e"},
      {"crate", "unit_crate"},      {"abstract", "abstract"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rust_module_ident(c.input), c.want) << c.input;
}

TEST(Naming, UnitSwitchVar) {
  // In "a.rs.rs" one suffix is removed and the other is mapped, giving "A_RS". The keyword "type"
  // and the digit in "2d" gain "unit_" on the way and lose it again.
  const Case cases[] = {
      {"parser.rs", "ZELVANE_UNIT_PARSER"},
      {"2d", "ZELVANE_UNIT_2D"},
      {"my-unit", "ZELVANE_UNIT_MY_UNIT"},
      {"unit_x", "ZELVANE_UNIT_X"},
      {"x", "ZELVANE_UNIT_X"},
      {"unit_unit_x", "ZELVANE_UNIT_X"},
      {"type.rs", "ZELVANE_UNIT_TYPE"},
      {"", "ZELVANE_UNIT_"},
      {"a.rs.rs", "ZELVANE_UNIT_A_RS"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(unit_switch_var(c.input), c.want) << c.input;
  // A crate's switch: the crate name less one "-rs".
  EXPECT_EQ(unit_switch_variable("slugify-rs"), "ZELVANE_UNIT_SLUGIFY");
  // Only one "-rs" is cut; the remaining one becomes "_RS".
  EXPECT_EQ(unit_switch_variable("pricing-rs-rs"), "ZELVANE_UNIT_PRICING_RS");
  EXPECT_EQ(unit_switch_variable("2d"), "ZELVANE_UNIT_2D");
}

TEST(Naming, PascalCaseJoin) {
  const std::vector<std::string_view> split_a_b = {"a", "", "b"};
  EXPECT_EQ(pascal_case_join(split_a_b), "AB");
  // The upper case of "ß" is the two letters "SS", so the part grows, and a leading digit is left
  // as it is.
  const std::vector<std::string_view> parts = {"my", "lib", "ßig", "éa", "9x"};
  EXPECT_EQ(pascal_case_join(parts), "MyLibSSigÉa9x");
  EXPECT_EQ(pascal_case_join({}), "");
}

TEST(Naming, WrapperNames) {
  model::Manifest manifest;
  manifest.crate_name = "my-lib";
  EXPECT_EQ(csharp_native_class(manifest), "MyLibNative");
  EXPECT_EQ(csharp_wrapper_path(manifest), "cs/MyLib.cs");
  EXPECT_EQ(php_wrapper_path(manifest), "php/my_lib.php");
  EXPECT_EQ(crate_ident(manifest), "my_lib");

  // A crate name that itself ends in "native" shows the difference: the class keeps both endings,
  // the C# path loses both, and the PHP path keeps the crate's own.
  manifest.crate_name = "lib-native";
  EXPECT_EQ(csharp_native_class(manifest), "LibNativeNative");
  EXPECT_EQ(csharp_wrapper_path(manifest), "cs/Lib.cs");
  EXPECT_EQ(php_wrapper_path(manifest), "php/lib_native.php");

  // The doubled underscore yields an empty part, which adds nothing to the class name.
  manifest.crate_name = "a__b_c";
  EXPECT_EQ(csharp_native_class(manifest), "ABCNative");
}

}  // namespace
}  // namespace zelvane::codegen
