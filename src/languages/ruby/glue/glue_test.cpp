/*
 * Checks the generated Rust glue by building small port functions by hand and searching the
 * resulting text; nothing is compiled or loaded into Ruby. One test compares the whole text with a
 * golden file, and the others pin the rules for renaming, nested text and the optional `caught`
 * helper. A change to the wording of the generated code therefore has to be matched in both the
 * golden file and the searched fragments.
 */
#include "languages/ruby/glue/glue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/golden.h"

namespace zelvane::codegen {
namespace {

model::PortFn port_fn(std::string name, std::string rust_name, std::vector<model::PortParam> params,
                      std::string returns, bool fallible) {
  model::PortFn fn;
  fn.name = std::move(name);
  fn.rust_name = std::move(rust_name);
  fn.params = std::move(params);
  fn.returns = std::move(returns);
  fn.fallible = fallible;
  return fn;
}

// Only the crate name varies between tests; the unit path is fixed because it appears solely in
// the header comment of the glue.
model::Manifest manifest_named(std::string crate_name) {
  model::Manifest manifest;
  manifest.unit = "lib/text_kit.rb";
  manifest.crate_name = std::move(crate_name);
  return manifest;
}

TEST(RubyGlue, NamesComeFromTheCrateName) {
  const RubyNames names = ruby_names(manifest_named("text-kit"));
  EXPECT_EQ(names.ident, "text_kit");
  EXPECT_EQ(names.module, "ZelvaneNativeTextKit");
}

// One glue text covering the call forms: a raw identifier, fallible and infallible functions
// without parameters, dynamic arguments and results, a function whose only `&mut` is the stdout
// sink, and one that changes a dynamic and a typed argument.
TEST(RubyGlue, WritesEachCallForm) {
  const std::vector<model::PortFn> functions{
      port_fn("type", "r#type", {{"s", "String"}}, "String", true),
      port_fn("now", "now", {}, "i64", true),
      port_fn("zero", "zero", {}, "i64", false),
      port_fn("pick", "pick", {{"v", "serde_json::Value"}, {"n", "usize"}}, "serde_json::Value",
              true),
      port_fn("say", "say", {{"stdout", "&mut String"}}, "()", false),
      port_fn("bump", "bump",
              {{"counts", "&mut serde_json::Value"}, {"tag", "&mut String"}, {"n", "i64"}}, "i64",
              true),
  };
  const std::string glue = ruby_rust_glue(manifest_named("text-kit"), functions);
  testing::expect_golden("src/languages/ruby/glue/testdata/glue.rs.golden", glue);
  // The Ruby name stays `type` and the glue function loses the `r#`, while the port call checked
  // next must keep it to be valid Rust.
  EXPECT_NE(glue.find("native.define_module_function(\"type\", function!(rb_type, 1))?;"),
            std::string::npos);
  EXPECT_NE(glue.find("guard(ruby, || port::r#type(s))"), std::string::npos);
  EXPECT_NE(glue.find("guard(ruby, port::now)"), std::string::npos);
  EXPECT_NE(glue.find("guard(ruby, || Ok(port::zero()))"), std::string::npos);
  // The sink is `say`'s only parameter and Ruby does not pass it, so the arity is 0.
  EXPECT_NE(glue.find("function!(rb_say, 0)"), std::string::npos);
  // All three arguments of `bump` come from Ruby, changed or not. Its `&mut String` is named
  // `tag`, so it is not taken for the sink.
  EXPECT_NE(glue.find("function!(rb_bump, 3)"), std::string::npos);
  EXPECT_NE(glue.find("fn caught<T>"), std::string::npos);
}

// Parameters named like the interpreter, a helper or a local of the glue are renamed on the Rust
// side, which magnus calls by position.
TEST(RubyGlue, NoParameterNameHidesAGeneratedName) {
  // `pick` has no `&mut` parameter and tests the direct form; `bump` has two and tests the array
  // form, where `after` and `ret` are locals of the glue.
  const std::vector<model::PortFn> functions{
      port_fn("pick", "pick", {{"ruby", "serde_json::Value"}, {"guard", "i64"}, {"error", "i64"}},
              "i64", true),
      port_fn("bump", "bump",
              {{"after", "&mut Vec<i64>"}, {"ret", "i64"}, {"stdout", "&mut String"}}, "()", false),
  };
  const std::string glue = ruby_rust_glue(manifest_named("k"), functions);
  EXPECT_NE(glue.find("fn rb_pick(ruby: &Ruby, ruby_2: magnus::Value, guard_2: i64, error_2: i64)"
                      " -> Result<i64, Error> {\n"
                      "    let ruby_2: serde_json::Value = rbconv::arg(ruby_2).map_err(|m| "
                      "error(ruby, m))?;\n"
                      "    guard(ruby, || port::pick(ruby_2, guard_2, error_2))\n"),
            std::string::npos)
      << glue;
  // `Vec<i64>` is converted by magnus from the signature, so the only line for it is the rebinding
  // that makes it mutable.
  EXPECT_NE(glue.find("let mut after_2 = after_2;"), std::string::npos) << glue;
  EXPECT_NE(glue.find("port::bump(&mut after_2, ret_2, &mut stdout)"), std::string::npos) << glue;
  // The unsuffixed `after` must still be the glue's own array, into which the renamed argument's
  // clone is pushed.
  EXPECT_NE(glue.find("after.push("), std::string::npos) << glue;
  EXPECT_NE(glue.find("after_2.clone()"), std::string::npos) << glue;
}

// Strings inside typed containers get the check a `String` parameter gets, through one helper
// told the port's name of the parameter (not the glue's renamed one), for its error to name.
TEST(RubyGlue, StringsInsideContainersTakeUtf8TextOnly) {
  struct Case {
    std::string_view ty;
    bool direct;
    bool nested;
  };
  // `direct` and `nested` are never both true, and ruby_takes_text_only must hold for either. The
  // last rows guard the limits: containers without strings, dynamic values, and type names that
  // merely begin or end with `String`.
  for (const Case& c : {Case{"String", true, false},
                        {"Option<String>", true, false},
                        {"Vec<String>", false, true},
                        {"HashMap<String, i64>", false, true},
                        {"Option<Vec<String>>", false, true},
                        {"Vec<Option<String>>", false, true},
                        {"std::collections::BTreeMap<i64, String>", false, true},
                        {"Vec<i64>", false, false},
                        {"serde_json::Value", false, false},
                        {"Vec<serde_json::Value>", false, false},
                        {"Vec<MyString>", false, false},
                        {"Vec<StringSet>", false, false}}) {
    EXPECT_EQ(ruby_takes_text_directly(c.ty), c.direct) << c.ty;
    EXPECT_EQ(ruby_takes_text_only(c.ty), c.direct || c.nested) << c.ty;
  }
  const std::vector<model::PortFn> functions{
      port_fn("join", "join", {{"ruby", "Vec<String>"}, {"n", "i64"}}, "Vec<String>", true),
      port_fn("tally", "tally", {{"words", "&mut HashMap<String, i64>"}}, "()", false),
  };
  const std::string glue = ruby_rust_glue(manifest_named("k"), functions);
  // The variable is renamed to `ruby_2`, yet the quoted name handed to the helper stays `ruby`,
  // the one the port declares.
  EXPECT_NE(glue.find("fn rb_join(ruby: &Ruby, ruby_2: magnus::Value, n: i64) -> "
                      "Result<Vec<String>, Error> {\n"
                      "    let ruby_2: Vec<String> = rbconv::nested_text_arg(ruby, ruby_2, "
                      "\"ruby\")?;\n"),
            std::string::npos)
      << glue;
  // For a changed argument the `&mut` leaves the type and the binding becomes `mut`, so the glue
  // owns the map and lends it to the port.
  EXPECT_NE(glue.find("    let mut words: HashMap<String, i64> = rbconv::nested_text_arg(ruby, "
                      "words, \"words\")?;\n"),
            std::string::npos)
      << glue;
}

// `zero` has no parameters, so it takes the direct form and nothing in the text would call
// `caught`.
TEST(RubyGlue, HasNoCaughtHelperWithoutEffectFunctions) {
  const std::vector<model::PortFn> functions{port_fn("zero", "zero", {}, "i64", false)};
  EXPECT_EQ(ruby_rust_glue(manifest_named("k"), functions).find("fn caught"), std::string::npos);
}

}  // namespace
}  // namespace zelvane::codegen
