/*
 * Checks the naming helpers, the typed-path decision and the `java.util` import lines on small
 * inputs. The cases concentrate on the edges: repeated separators, characters outside ASCII,
 * missing types and near-miss type names.
 */
#include "languages/java/glue/names.h"

#include <gtest/gtest.h>

#include "languages/java/glue/drop_in.h"

namespace zelvane::codegen {
namespace {

TEST(JavaNames, NativeClassLibraryAndJniSymbols) {
  model::Manifest manifest;
  manifest.crate_name = "a-b_c";
  // Both `-` and `_` separate words, so each of the three letters is capitalised. In "a--b" below,
  // the empty word between the hyphens adds nothing.
  EXPECT_EQ(java_native_class(manifest), "ABCNative");
  EXPECT_EQ(java_library_name(manifest), "a_b_c");
  manifest.crate_name = "a--b";
  EXPECT_EQ(java_native_class(manifest), "ABNative");

  EXPECT_EQ(jni_escape("add_one"), "add_1one");
  EXPECT_EQ(jni_escape("n_f"), "n_1f");
  // U+00E9 takes two bytes in UTF-8 but is a single UTF-16 unit, so there is one escape and not
  // two.
  EXPECT_EQ(jni_escape("caf\u00e9"), "caf_000e9");
  EXPECT_EQ(jni_escape("a.b$c"), "a_0002eb_00024c");
  // A character beyond the BMP is two UTF-16 units, each escaped.
  EXPECT_EQ(jni_escape("\U0001F600"), "_0d83d_0de00");
}

TEST(JavaNames, TypedPathNeedsTheExactPortTypes) {
  struct Case {
    std::optional<std::string> param;
    std::string port_param;
    std::optional<std::string> ret;
    std::string port_ret;
    bool typed;
  };
  // Most rows pair one valid side with one broken side. `i32` fails although it would hold an
  // `int`, void accepts only the unit type, `char` has no mapping, and a missing type on either
  // side refuses the typed path.
  const Case cases[] = {
      {"int", "i64", "int", "i64", true},         {"int", "i32", "int", "i32", false},
      {"String", "String", "void", "()", true},   {"String", "String", "void", "String", false},
      {"char", "String", "int", "i64", false},    {"int", "i64", std::nullopt, "i64", false},
      {std::nullopt, "i64", "int", "i64", false}, {"int", "&mut i64", "int", "i64", false},
  };
  for (const Case& c : cases) {
    model::ExportedFn fn;
    fn.name = "f";
    fn.params.push_back({});
    fn.params[0].name = "a";
    fn.params[0].native_type = c.param;
    fn.native_return = c.ret;
    model::PortFn port;
    port.name = port.rust_name = "f";
    port.params.push_back({"a", c.port_param});
    port.returns = c.port_ret;
    const std::vector<model::ExportedFn> exports = {fn};
    EXPECT_EQ(typed_jni_match(exports, port) != nullptr, c.typed)
        << c.param.value_or("-") << " / " << c.port_param << " -> " << c.ret.value_or("-");
  }
}

TEST(JavaNames, QualifiedNamesAndImports) {
  model::ExportedFn fn;
  fn.name = "make";
  // The dot inside the parentheses must not be taken for the one before the method name.
  fn.prototype = "com.acme.text.Slug.make(String a.b)";
  const JavaQualifiedName name = java_qualified_name(fn);
  EXPECT_EQ(name.package, "com.acme.text");
  EXPECT_EQ(name.simple, "Slug");
  EXPECT_EQ(name.method, "make");
  fn.prototype = "make(String)";
  EXPECT_EQ(java_qualified_name(fn).simple, "");

  model::ExportedFn a;
  a.params.push_back({});
  a.params[0].native_type = "java.util.Map<String, Integer>";
  a.native_return = "List<String>";
  model::ExportedFn b;
  b.params.push_back({});
  b.params[0].native_type = "MyList";
  // A fully qualified `java.util.Map` still counts as a use, `List` sorts ahead of it although it
  // is met later, and `MyList` does not count because the name has to match as a whole word.
  EXPECT_EQ(java_util_imports(std::vector{a, b}),
            "import java.util.List;\nimport java.util.Map;\n\n");
  EXPECT_EQ(java_util_imports(std::vector{b}), "");
}

}  // namespace
}  // namespace zelvane::codegen
