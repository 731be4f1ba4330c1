/*
 * Pins the text rules that the Go generators share: the C and Rust types of a Go scalar, the
 * "pkg." prefix on local type names, the spelling of a parameter list, the match between a port
 * function and the typed form, and the name of the wrapper module. The typed-form test starts from
 * one export and port that match, then changes one thing at a time, so a failure points at the
 * condition that was changed.
 */
#include "languages/go/glue/go_types.h"

#include <gtest/gtest.h>

namespace zelvane::codegen {
namespace {

// For a variadic parameter `type` is the element type, without the dots.
model::Param go_param(std::string type, bool rest = false) {
  return model::Param{.name = "p", .ts_type = "", .rest = rest, .native_type = std::move(type)};
}

TEST(GoTypes, ScalarPairs) {
  // The blanks around int32 check that the text is trimmed before the exact comparison; byte and
  // float32 check that narrow Go types widen to 64 bits.
  const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
      {" int32 ", "int64_t", "i64"},
      {"byte", "int64_t", "i64"},
      {"float32", "double", "f64"},
      {"bool", "bool", "bool"},
      {"string", "string", "String"}};
  for (const auto& [go, c, rust] : cases) {
    const std::optional<GoScalarPair> pair = go_rust_type_pairs(go);
    ASSERT_TRUE(pair) << go;
    EXPECT_EQ(pair->c_type, c);
    EXPECT_EQ(pair->rust_type, rust);
  }
  for (std::string_view go : {"uint64", "uint", "uintptr", "[]int", "*int", "Point", "any"})
    EXPECT_FALSE(go_rust_type_pairs(go)) << go;
}

TEST(GoTypes, QualifiesPackageLocalTypes) {
  EXPECT_EQ(go_qualify_type("[]Point"), "[]pkg.Point");
  EXPECT_EQ(go_qualify_type("map[string]*Item"), "map[string]*pkg.Item");
  // The dot before Duration marks it as qualified already, so no second prefix may appear.
  EXPECT_EQ(go_qualify_type("time.Duration"), "time.Duration");
  EXPECT_EQ(go_qualify_type("[4]int"), "[4]int");
  EXPECT_EQ(go_type_local_names("map[Key][]Key"), (std::vector<std::string>{"Key", "Key"}));
}

TEST(GoTypes, ParameterListKeepsVariadics) {
  model::Param untyped{.name = "x"};
  EXPECT_EQ(go_param_list({go_param("string"), go_param("int", true)}),
            "zvArg0 string, zvArg1 ...int");
  EXPECT_EQ(go_param_list({untyped}), "zvArg0 any");
}

TEST(GoTypes, TypedExportNeedsMatchingScalarTypes) {
  model::ExportedFn fn;
  fn.name = "Join";
  fn.params = {go_param("string"), go_param("int")};
  fn.native_return = "(string, error)";
  model::PortFn port;
  port.name = "Join";
  port.params = {{"a", "String"}, {"n", "i64"}};
  port.returns = "String";
  const std::vector<model::ExportedFn> exports{fn};
  // Compared by address: the result points into the caller's vector, which must outlive it.
  EXPECT_EQ(go_typed_export(exports, port), &exports[0]);

  model::PortFn borrowed = port;
  borrowed.params[0].ty = "&str";
  EXPECT_EQ(go_typed_export(exports, borrowed), nullptr);
  model::PortFn narrow = port;
  narrow.params[1].ty = "i32";
  EXPECT_EQ(go_typed_export(exports, narrow), nullptr);
  model::PortFn mutating = port;
  mutating.params[0].ty = "&mut String";
  EXPECT_EQ(go_typed_export(exports, mutating), nullptr);
  model::PortFn other = port;
  other.name = "Split";
  EXPECT_EQ(go_typed_export(exports, other), nullptr);

  std::vector<model::ExportedFn> unsigned_exports{fn};
  // The port still takes an i64, but uint64 has no scalar pair to compare it with.
  unsigned_exports[0].params[1] = go_param("uint64");
  EXPECT_EQ(go_typed_export(unsigned_exports, port), nullptr);
  std::vector<model::ExportedFn> variadic_exports{fn};
  variadic_exports[0].params[1].rest = true;
  EXPECT_EQ(go_typed_export(variadic_exports, port), nullptr);
}

TEST(GoTypes, WrapperModuleIsNamedAfterTheCrate) {
  model::Manifest manifest;
  manifest.crate_name = "my-unit";
  EXPECT_EQ(go_wrapper_import_path(manifest), "zelvane.local/my_unit");
  EXPECT_EQ(go_mod_text(manifest), "module zelvane.local/my_unit\n\ngo 1.21\n");
}

}  // namespace
}  // namespace zelvane::codegen
