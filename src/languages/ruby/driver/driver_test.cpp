/*
 * Runs the Ruby driver end to end on a small module in a scratch repository, and checks how an old
 * Ruby is explained. The fixture writes the module and a matching manifest. Its `run` then writes
 * a case file, starts the driver and returns the text of the output file, which the tests compare
 * with exact lines or search for fragments. The driver tests need a `ruby` program and are skipped
 * without one, while the explanation test works on plain strings.
 */
#include "languages/ruby/driver/driver.h"

#include <gtest/gtest.h>

#include "json/write.h"
#include "languages/ruby/driver/build.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// The methods cover different recordings: a keyword argument, a Hash with an Integer key, a
// Struct, an argument changed in place with printed text, and a raised error.
constexpr std::string_view kKit = R"(module Kit
  Pair = Struct.new(:a, :b)

  def self.join(parts, sep: ",") = parts.join(sep)
  def self.table = { 1 => :a }
  def self.pair = Pair.new(1, "x")
  def self.shout!(s)
    s.upcase!
    puts "shouted"
    s.size
  end
  def self.fail(x) = raise(ArgumentError, "bad #{x}")
end
)";

model::ExportedFn export_fn(std::string name, std::string prototype) {
  model::ExportedFn fn;
  fn.name = std::move(name);
  fn.file = "lib/kit.rb";
  fn.prototype = std::move(prototype);
  return fn;
}

// Holds the scratch repository and the manifest that names the five exports of `kKit`. Receivers
// such as `Kit` appear in the prototypes, not in the export names.
class RubyDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    ruby_ = testing::find_program("ruby");
    // Returning here leaves the manifest empty, which does no harm because gtest does not run the
    // body of a test skipped in SetUp.
    if (!ruby_) GTEST_SKIP() << "ruby is not installed";
    testing::write_file(root() / "lib/kit.rb", kKit);
    manifest_.root = root();
    manifest_.unit = "lib/kit.rb";
    manifest_.crate_name = "kit";
    manifest_.exports = {export_fn("join", "Kit.join(parts, sep: \",\")"),
                         export_fn("table", "Kit.table"), export_fn("pair", "Kit.pair"),
                         export_fn("shout!", "Kit.shout!(s)"), export_fn("fail", "Kit.fail(x)")};
  }

  fs::path root() const { return scratch_.path() / "repo"; }
  fs::path crate() const { return root() / "rust/kit"; }

  // Runs one driver mode with a minimum time of 0 and returns what it wrote. Record mode gets a
  // JSON array of inputs here, while diff mode gets lines in the recorded format.
  std::string run(std::string_view mode, std::string_view cases, RubySide side) {
    const fs::path in = scratch_.path() / "cases";
    const fs::path out = scratch_.path() / "out";
    testing::write_file(in, cases);
    run_ruby_driver(crate(), manifest_, mode, in, out, 0, side);
    return testing::read_file(out);
  }

  testing::ScratchDir scratch_;
  std::optional<fs::path> ruby_;
  model::Manifest manifest_;
};

// Keyword arguments, Hashes with other keys, objects answering `to_h`, a String changed in
// place with printed text, and a raised error, each recorded as one line.
TEST_F(RubyDriver, RecordsValuesEffectsAndErrors) {
  const std::string lines = run("record", R"([
    {"fn": "join", "args": [["a", "b"]], "kwargs": {"sep": "-"}},
    {"fn": "table", "args": []},
    {"fn": "pair", "args": []},
    {"fn": "shout!", "args": ["hey"]},
    {"fn": "fail", "args": [{"$sym": "x"}]},
    {"fn": "join", "args": [["a"], {"$undefined": true}]}
  ])",
                                RubySide::Original);
  // `shout!` shows the effects: "hey" becomes "HEY" under `args_after`, the return value is its
  // size 3, and the printed line lands in `stdout`. In the last case the trailing `$undefined`
  // stays in the recorded `args`, yet the call succeeds with the default separator.
  EXPECT_EQ(
      lines,
      R"({"fn":"join","args":[["a","b"]],"kwargs":{"sep":"-"},"ok":"a-b","post":true})"
      "\n"
      R"({"fn":"table","args":[],"ok":{"$hash":[[1,{"$sym":"a"}]]},"post":true})"
      "\n"
      R"({"fn":"pair","args":[],"ok":{"$object":"Kit::Pair","value":{"$hash":[[{"$sym":"a"},1],[{"$sym":"b"},"x"]]}},"post":true})"
      "\n"
      R"({"fn":"shout!","args":["hey"],"ok":3,"post":true,"args_after":["HEY"],"stdout":"shouted\n"})"
      "\n"
      R"({"fn":"fail","args":[{"$sym":"x"}],"error":"bad x","error_type":"ArgumentError","post":true})"
      "\n"
      R"({"fn":"join","args":[["a"],{"$undefined":true}],"ok":"a","post":true})"
      "\n");
}

// On the rust side a function whose method still comes from the original file fails every case,
// naming the receiver and method; a mismatch shows the keyword Hash after the arguments.
TEST_F(RubyDriver, DiffFailsCasesTheWrapperDidNotOverride) {
  // The wrapper redefines `table` and leaves `join` to the original file, so one case can pass and
  // one must fail.
  testing::write_file(crate() / "ruby/kit.rb", "module Kit\n  def self.table = { 1 => :a }\nend\n");
  const std::string summary =
      run("diff",
          R"({"fn":"table","args":[],"ok":{"$hash":[[1,{"$sym":"a"}]]},"post":true})"
          "\n"
          R"({"fn":"join","args":[["a"]],"kwargs":{"sep":"-"},"ok":"a","post":true})"
          "\n",
          RubySide::Rust);
  // Joining the single part "a" gives "a" with any separator, so the recorded value of `join` is
  // right and its failure comes from the missing override.
  EXPECT_NE(summary.find(R"("total":2,"passed":1,"failed":1)"), std::string::npos) << summary;
  EXPECT_NE(summary.find(R"("args":[["a"],{"sep":"-"}])"), std::string::npos) << summary;
  // The message sits inside a JSON string, so the quote after "got" is searched for in its escaped
  // form.
  EXPECT_NE(summary.find("wrapper did not override Kit.join (got \\\""), std::string::npos)
      << summary;
}

TEST(RubyBuild, ExplainsOnlyARubyOlderThanThree) {
  // A version of 3 or later and a text without a version both give no explanation, so the caller's
  // own error stands.
  EXPECT_EQ(old_ruby_explanation("cargo failed", "ruby 3.1.2p20", false), std::nullopt);
  EXPECT_EQ(old_ruby_explanation("cargo failed", "no version", false), std::nullopt);
  const std::optional<std::string> old =
      old_ruby_explanation("cargo failed", "ruby 2.7.4p191", true);
  ASSERT_TRUE(old);
  // The explanation keeps the first error at its start and adds the version and the fix after it.
  EXPECT_TRUE(old->starts_with("cargo failed\n\nruby 2.7.4p191: zelvane needs Ruby 3.0+\nfix: "))
      << *old;
  EXPECT_TRUE(
      old->ends_with("\n`RUBY` is set, and rb-sys uses it before `ruby` on PATH: point it "
                     "at the new Ruby, or unset it"))
      << *old;
}

}  // namespace
}  // namespace zelvane::harness
