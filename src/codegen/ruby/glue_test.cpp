/*
 * Pins the Rust glue generated for Ruby, using hand-made port functions instead of a scanned
 * source. A golden file holds the whole text for one list that covers the call forms, and separate
 * searches name the fragments that matter, so those still have to hold when the golden file is
 * rewritten.
 */
#include "codegen/ruby/glue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/golden.h"

namespace zelvane::codegen {
namespace {

// `rust_name` is separate from `name` because a Ruby name can be a Rust keyword: `type` is called
// as `r#type`.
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

model::Manifest manifest_named(std::string crate_name) {
  model::Manifest manifest;
  manifest.unit = "lib/text_kit.rb";
  manifest.crate_name = std::move(crate_name);
  return manifest;
}

TEST(RubyGlue, NamesComeFromTheCrateName) {
  const RubyNames names = ruby_names(manifest_named("text-kit"));
  // The hyphen of `text-kit` is not allowed in a Rust identifier, so it becomes an underscore; the
  // module name joins the capitalised parts instead.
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
  testing::expect_golden("src/codegen/ruby/testdata/glue.rs.golden", glue);
  EXPECT_NE(glue.find("native.define_module_function(\"type\", function!(rb_type, 1))?;"),
            std::string::npos);
  EXPECT_NE(glue.find("guard(ruby, || port::r#type(s))"), std::string::npos);
  // A fallible function without parameters is handed to `guard` directly, with no closure around
  // it.
  EXPECT_NE(glue.find("guard(ruby, port::now)"), std::string::npos);
  // An infallible result is wrapped in `Ok`, so that `guard` gets a Result in this form too.
  EXPECT_NE(glue.find("guard(ruby, || Ok(port::zero()))"), std::string::npos);
  // The stdout sink is not a Ruby argument, so `say` has one Rust parameter but is registered with
  // none.
  EXPECT_NE(glue.find("function!(rb_say, 0)"), std::string::npos);
  // Parameters that the port changes still come from Ruby, so all three count.
  EXPECT_NE(glue.find("function!(rb_bump, 3)"), std::string::npos);
  EXPECT_NE(glue.find("fn caught<T>"), std::string::npos);
}

TEST(RubyGlue, HasNoCaughtHelperWithoutEffectFunctions) {
  // `zero` takes no `&mut` parameter, so the helper would be left without a use.
  const std::vector<model::PortFn> functions{port_fn("zero", "zero", {}, "i64", false)};
  EXPECT_EQ(ruby_rust_glue(manifest_named("k"), functions).find("fn caught"), std::string::npos);
}

}  // namespace
}  // namespace zelvane::codegen
