/*
 * Checks the generated Ruby wrapper and the helpers it is built from. Signature splitting and the
 * module prelude are compared as strings, the whole wrapper is compared with a golden file and
 * parsed by Ruby, and the effects module is executed by a script whose output is checked. The
 * parts that need an interpreter are skipped when none is found.
 */
#include "languages/ruby/glue/wrapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::codegen {
namespace {

namespace fs = std::filesystem;

model::ExportedFn export_fn(std::string name, std::optional<std::string> prototype,
                            std::vector<std::string> params) {
  model::ExportedFn fn;
  fn.name = std::move(name);
  fn.prototype = std::move(prototype);
  for (std::string& param : params) {
    model::Param p;
    p.name = std::move(param);
    fn.params.push_back(std::move(p));
  }
  return fn;
}

TEST(RubyWrapper, SplitsSignatures) {
  struct Case {
    std::optional<std::string> prototype;
    std::string receiver, method, params;
  };
  // Each export is named `f`, which shows where the method name comes from: `slug(s)` has no
  // receiver, so the result is `Object` and `f`, not `slug`. `A.b(x, y` shows that a missing
  // closing parenthesis loses no text.
  const std::vector<Case> cases{
      {"Text::Kit.slug(s, sep = \"-\")", "Text::Kit", "slug", "s, sep = \"-\""},
      {"slug(s)", "Object", "f", "s"},
      {"A.b()", "A", "b", ""},
      {"A.b(x, y", "A", "b", "x, y"},
      {std::nullopt, "Object", "f", ""},
  };
  for (const Case& c : cases) {
    const model::ExportedFn fn = export_fn("f", c.prototype, {});
    EXPECT_EQ(signature_receiver(fn), std::make_pair(c.receiver, c.method))
        << c.prototype.value_or("-");
    EXPECT_EQ(signature_params_text(fn), c.params) << c.prototype.value_or("-");
  }
  // Outer modules must come first, because Ruby cannot open `A::B` before `A` exists.
  EXPECT_EQ(ruby_module_prelude("A::B"),
            "module A; end unless defined?(::A)\nmodule A::B; end unless defined?(::A::B)\n");
}

// Result type and fallibility are fixed, as these tests vary only the names and parameters.
model::PortFn port_fn(std::string name, std::vector<model::PortParam> params) {
  model::PortFn fn;
  fn.name = fn.rust_name = std::move(name);
  fn.params = std::move(params);
  fn.returns = "i64";
  fn.fallible = true;
  return fn;
}

// Receivers group in first-seen order; an effect function writes back its changed arguments
// (one past the export's parameters into nil); a function without a port gets the plain call.
TEST(RubyWrapper, GroupsByReceiverAndWritesBackChangedArguments) {
  model::Manifest manifest;
  manifest.unit = "lib/kit.rb";
  manifest.crate_name = "text-kit";
  // The two `Text::Kit` exports are separated by a `Tally` one, so grouping has to collect them.
  // `title` has no entry in the port functions below and so covers the plain call.
  manifest.exports = {
      export_fn("slug", "Text::Kit.slug(s)", {"s"}),
      export_fn("bump", "Tally.bump(counts, n)", {"counts", "n"}),
      export_fn("title", "Text::Kit.title(s)", {"s"}),
      export_fn("say", "Tally.say()", {}),
  };
  // `bump` has a third parameter, `extra`, that its export does not declare, so the wrapper has a
  // changed value with no argument to receive it. `say` has only the sink.
  const std::vector<model::PortFn> functions{
      port_fn("slug", {{"s", "String"}}),
      port_fn("bump", {{"counts", "&mut Vec<i64>"},
                       {"n", "i64"},
                       {"extra", "&mut String"},
                       {"stdout", "&mut String"}}),
      port_fn("say", {{"stdout", "&mut String"}}),
  };
  EXPECT_EQ(ruby_wrapper_path(manifest), "ruby/text_kit.rb");
  const std::string text = ruby_wrapper_source(manifest, functions);
  testing::expect_golden("src/languages/ruby/glue/testdata/wrapper.rb.golden", text);
  const std::optional<fs::path> ruby = testing::find_program("ruby");
  // The golden comparison has already run by now, so a machine without Ruby skips only the syntax
  // check.
  if (!ruby) GTEST_SKIP() << "ruby is not installed";
  testing::ScratchDir scratch;
  testing::write_file(scratch.path() / "w.rb", text);
  // `-c` parses the file without running it, so the extension the wrapper loads does not have to
  // exist.
  const testing::BinaryRun check =
      testing::run_program(ruby->string(), {"-c", "w.rb"}, {.cwd = scratch.path()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

// What the effects module does to the caller's objects and how it raises a port's failure.
TEST(RubyWrapper, EffectsWriteBackInPlaceAndRaiseTheNamedError) {
  const std::optional<fs::path> ruby = testing::find_program("ruby");
  if (!ruby) GTEST_SKIP() << "ruby is not installed";
  testing::ScratchDir scratch;
  testing::write_file(scratch.path() / "effects.rb", ruby_effects_source());
  // `inner` and `ha` keep references to the nested objects, so the `equal?` checks can tell an
  // update in place from a replacement. The final loop tries a lower-case name, an undefined
  // constant and a text with no class at all.
  testing::write_file(scratch.path() / "t.rb", R"(require_relative "effects"
inner = [1, 2]
outer = [inner, "s"]
p ZelvaneEffects.write_back(outer, [[7, 8, 9], "t", 3])
p [outer, inner.equal?(outer[0]), inner]
h = { "a" => [1], "b" => 2 }
ha = h["a"]
ZelvaneEffects.write_back(h, { "b" => 5, "a" => [4] })
p [h, ha.equal?(h["a"])]
p ZelvaneEffects.write_back(5, 6)
ZelvaneEffects.finish("", nil)
begin
  ZelvaneEffects.finish("out\n", "ArgumentError: bad input")
rescue => e
  p [e.class, e.message]
end
[ "argumentError: x", "NoSuchThing: y", "plain" ].each do |f|
  begin
    ZelvaneEffects.finish("", f)
  rescue => e
    p [e.class, e.message]
  end
end
)");
  const testing::BinaryRun run =
      testing::run_program(ruby->string(), {"t.rb"}, {.cwd = scratch.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // write_back answers true for the array and false for the integer, which cannot be changed in
  // place. The hash also takes over the new key order, `b` before `a`. A failure that names no
  // known exception class is raised as RuntimeError with its whole text kept, whereas
  // `ArgumentError: bad input` loses its prefix.
  EXPECT_EQ(run.out,
            "true\n"
            "[[[7, 8, 9], \"t\", 3], true, [7, 8, 9]]\n"
            "[{\"b\"=>5, \"a\"=>[4]}, true]\n"
            "false\n"
            "out\n"
            "[ArgumentError, \"bad input\"]\n"
            "[RuntimeError, \"argumentError: x\"]\n"
            "[RuntimeError, \"NoSuchThing: y\"]\n"
            "[RuntimeError, \"plain\"]\n");
}

}  // namespace
}  // namespace zelvane::codegen
