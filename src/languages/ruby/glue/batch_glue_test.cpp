/*
 * Checks the generated batch code as text, without compiling Rust or running Ruby. Each test
 * builds a small manifest, scans a one-line Rust port, matches the names and passes both to the
 * two generators. The first test pins the exact output for an ordinary function and the refusal of
 * a bad batch, and the second tries parameter names that could clash with names in the generated
 * code.
 */
#include "languages/ruby/glue/batch_glue.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "codegen/common/port_scan.h"
#include "codegen/common/rust_fn_shape.h"

namespace zelvane::codegen {
namespace {

// Text::Score.score(text, <other> = 1.0), batched over text.
model::Manifest scoring_unit(const std::string& other = "weight") {
  // `other` goes into both the parameter list and the prototype, so the two stay in step when a
  // test renames it. The crate name `text-kit` is what the expected module name
  // `ZelvaneNativeTextKit` comes from.
  model::Manifest manifest;
  manifest.root = "/nonexistent-ruby-unit";
  manifest.unit = "lib/text.rb";
  manifest.language = Language::Ruby;
  manifest.crate_name = "text-kit";
  model::ExportedFn fn{.name = "score", .file = "lib/text.rb", .line = 2};
  fn.params.push_back({.name = "text"});
  fn.params.push_back({.name = other, .optional = true, .default_value = "1.0"});
  fn.prototype = "Text::Score.score(text, " + other + " = 1.0)";
  manifest.exports.push_back(fn);
  manifest.batches.push_back({.function = "score", .param = "text"});
  return manifest;
}

TEST(RubyBatchGlue, TheClassKeepsTheOtherParametersAsWrittenAndLivesInTheirModule) {
  const model::Manifest manifest = scoring_unit();
  model::PortScan scan = scan_port_source(
      "pub fn score(text: String, weight: f64) -> Result<f64, String> { Ok(0.0) }");
  // Matching has to come before either generator runs, in the same order as in
  // `ruby_binding_entries`.
  match_port_names(manifest, scan.functions);
  const std::string ruby = std::get<std::string>(ruby_batch_glue(manifest, scan));
  EXPECT_NE(ruby.find("class Text::Score::ScoreBatch\n"
                      "  def initialize(texts)\n"
                      "    @native = ZelvaneNativeTextKit::ScoreBatch.new(texts.to_a)\n"),
            std::string::npos)
      << ruby;
  EXPECT_NE(ruby.find("  def run(weight = 1.0)\n    @native.run(weight)\n"), std::string::npos);
  // `rank` is expected because the port returns `f64`. `min` is a keyword in the `def` line and a
  // plain last argument in the native call.
  EXPECT_NE(ruby.find("  def rank(weight = 1.0, min: 0)\n    @native.rank(weight, min)\n"),
            std::string::npos);
  const auto magnus = std::get<MagnusBatchGlue>(magnus_batch_glue(manifest, scan));
  EXPECT_NE(magnus.classes.find(
                "#[magnus::wrap(class = \"ZelvaneNativeTextKit::ScoreBatch\", free_immediately, "
                "size)]"),
            std::string::npos);
  // `weight` is the one extra parameter, so `run` is registered with 1 argument and `rank` with 2,
  // the second being the threshold.
  EXPECT_EQ(magnus.registrations,
            "    let class = native.define_class(\"ScoreBatch\", ruby.class_object())?;\n"
            "    class.define_singleton_method(\"new\", function!(ScoreBatch::new, 1))?;\n"
            "    class.define_method(\"run\", method!(ScoreBatch::run, 1))?;\n"
            "    class.define_method(\"rank\", method!(ScoreBatch::rank, 2))?;\n");

  // A batch over a parameter the port does not have is refused by both halves.
  model::Manifest wrong = manifest;
  wrong.batches = {{.function = "score", .param = "nope"}};
  EXPECT_TRUE(std::holds_alternative<BatchRefusal>(ruby_batch_glue(wrong, scan)));
  EXPECT_TRUE(std::holds_alternative<BatchRefusal>(magnus_batch_glue(wrong, scan)));
}

// A parameter named like the interpreter, the receiver, the threshold, a helper or a local of the
// glue keeps its name: the glue's own names move aside or go by path, on both sides.
TEST(RubyBatchGlue, NoParameterNameHidesAGeneratedName) {
  for (const char* name : {"ruby", "rb_self", "min", "guard", "error", "out", "order", "hits", "r",
                           "i", "m", "array", "value"}) {
    // The two types take different paths: `f64` stands directly in the signature, while the JSON
    // type adds a conversion line with names of its own. With 13 names this makes 26 cases.
    for (const char* type : {"f64", "serde_json::Value"}) {
      const model::Manifest manifest = scoring_unit(name);
      model::PortScan scan = scan_port_source(fmt::format(
          "pub fn score(text: String, {}: {}) -> Result<f64, String> {{ Ok(0.0) }}", name, type));
      match_port_names(manifest, scan.functions);
      const auto magnus = std::get<MagnusBatchGlue>(magnus_batch_glue(manifest, scan));
      // Starts at the `impl` block, so that index source written before the struct is not searched
      // for the method heads.
      const std::string text = magnus.classes.substr(magnus.classes.find("impl ScoreBatch"));
      for (const char* head : {"fn run(", "fn rank("}) {
        const RustFnShape fn = rust_fn_shape(text, head);
        const std::set<std::string> distinct(fn.params.begin(), fn.params.end());
        // A repeated name would shrink the set, so equal sizes mean that the interpreter, the
        // receiver and the threshold differ from the parameter and from each other.
        EXPECT_EQ(distinct.size(), fn.params.size()) << name << "\n" << text;
        EXPECT_TRUE(distinct.contains(name)) << name << "\n" << text;
        // A parameter called `guard` would hide a helper called by its bare name, so the body must
        // use a path such as `crate::guard`.
        EXPECT_FALSE(bare_calls(fn.body).contains(name)) << name << "\n" << fn.body;
        EXPECT_EQ(hidden_params(fn), std::vector<std::string>{}) << name << "\n" << fn.body;
      }
      const RustFnShape rank = rust_fn_shape(text, "fn rank(");
      // Stops the test here when no parameters were found, since `back()` on an empty vector is
      // undefined.
      ASSERT_FALSE(rank.params.empty()) << text;
      const std::string min = std::string_view(name) == "min" ? "min2" : "min";
      EXPECT_EQ(rank.params.back(), min);
      // The comparison must use the name that was chosen: with a parameter `min`, a body still
      // comparing against `min` would filter by the wrong value.
      EXPECT_NE(rank.body.find(fmt::format("*r >= {})", min)), std::string::npos) << rank.body;
      const std::string ruby = std::get<std::string>(ruby_batch_glue(manifest, scan));
      EXPECT_NE(ruby.find(fmt::format("  def rank({0} = 1.0, {1}: 0)\n    @native.rank({0}, {1})\n",
                                      name, min)),
                std::string::npos)
          << ruby;
    }
  }
}

}  // namespace
}  // namespace zelvane::codegen
