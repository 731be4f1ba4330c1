/*
 * Checks that the Ruby wrapper and the magnus Rust glue of a batch class fit together. Both texts
 * come from one manifest built in memory and one scan of a one-line port, so class name, native
 * module and argument counts have to agree on the two sides. The same pair is then asked for a
 * batch over an unknown parameter.
 */
#include "codegen/ruby/batch_glue.h"

#include <gtest/gtest.h>

#include "codegen/common/port_scan.h"

namespace zelvane::codegen {
namespace {

model::Manifest scoring_unit() {
  model::Manifest manifest;
  manifest.root = "/nonexistent-ruby-unit";
  manifest.unit = "lib/text.rb";
  manifest.language = Language::Ruby;
  manifest.crate_name = "text-kit";
  model::ExportedFn fn{.name = "score", .file = "lib/text.rb", .line = 2};
  fn.params.push_back({.name = "text"});
  // The default is kept as source text, which is how it reappears in the Ruby signatures below.
  fn.params.push_back({.name = "weight", .optional = true, .default_value = "1.0"});
  fn.prototype = "Text::Score.score(text, weight = 1.0)";
  manifest.exports.push_back(fn);
  manifest.batches.push_back({.function = "score", .param = "text"});
  return manifest;
}

TEST(RubyBatchGlue, TheClassKeepsTheOtherParametersAsWrittenAndLivesInTheirModule) {
  const model::Manifest manifest = scoring_unit();
  model::PortScan scan = scan_port_source(
      "pub fn score(text: String, weight: f64) -> Result<f64, String> { Ok(0.0) }");
  match_port_names(manifest, scan.functions);
  // A refusal here would make std::get throw and so fail the test.
  const std::string ruby = std::get<std::string>(ruby_batch_glue(manifest, scan));
  EXPECT_NE(ruby.find("class Text::Score::ScoreBatch\n"
                      "  def initialize(texts)\n"
                      "    @native = ZelvaneNativeTextKit::ScoreBatch.new(texts.to_a)\n"),
            std::string::npos)
      << ruby;
  EXPECT_NE(ruby.find("  def run(weight = 1.0)\n    @native.run(weight)\n"), std::string::npos);
  // `min` is a keyword in Ruby but goes to the native method by position, so `rank` is registered
  // with two arguments and `run` with one.
  EXPECT_NE(ruby.find("  def rank(weight = 1.0, min: 0)\n    @native.rank(weight, min)\n"),
            std::string::npos);
  const auto magnus = std::get<MagnusBatchGlue>(magnus_batch_glue(manifest, scan));
  // This class path must equal the one the Ruby `initialize` instantiates.
  EXPECT_NE(magnus.classes.find(
                "#[magnus::wrap(class = \"ZelvaneNativeTextKit::ScoreBatch\", free_immediately, "
                "size)]"),
            std::string::npos);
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

}  // namespace
}  // namespace zelvane::codegen
