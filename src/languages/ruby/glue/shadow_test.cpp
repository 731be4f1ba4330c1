/*
 * Runs the generated Ruby shadow module in a real interpreter against an original module and a
 * fake extension that deliberately disagrees with it. The fixture writes the shadow, the fake, the
 * original and a script into a scratch folder, and run() starts the script with a chosen
 * ZELVANE_MODE. The tests then compare standard output and count the mismatch reports on standard
 * error.
 */
#include "languages/ruby/glue/shadow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::codegen {
namespace {

namespace fs = std::filesystem;

model::ExportedFn export_fn(std::string name, std::string prototype,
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

// The original, and a fake extension standing in for the port: `double` is wrong for 3, `bump`
// adds one too many and prints something else.
constexpr std::string_view kOriginal = R"(module Tally
  def self.double(x) = x * 2
  def self.keys(h) = h.keys
  def self.bump(counts, n)
    counts.map! { |c| c + n }
    puts "bumped"
    counts.size
  end
end
)";
// `bump` answers in the shape of an effect function: result, list of changed arguments, printed
// text, failure. For `[1, 2]` and 1 that is `[2, [[3, 4]], "bumped!\n", nil]`.
constexpr std::string_view kFakeNative = R"(module ZelvaneNativeTally
  def self.double(x) = x == 3 ? 7 : x * 2
  def self.keys(h) = h.keys.reverse
  def self.bump(counts, n) = [counts.size, [counts.map { |c| c + n + 1 }], "bumped!\n", nil]
end
)";
constexpr std::string_view kScript = R"(require_relative "original"
require_relative "tally_shadow"
16.times { |i| Tally.double(3) }
p Tally.double(2)
p Tally.keys({ a: 1, b: 2 })
a = [1, 2]
p Tally.bump(a, 1)
p a
p [ZelvaneShadow.calls, ZelvaneShadow.mismatches]
)";

class RubyShadow : public ::testing::Test {
 protected:
  void SetUp() override {
    ruby_ = testing::find_program("ruby");
    // Skipping in SetUp keeps the test body from running, so run() can dereference `ruby_` without
    // a check.
    if (!ruby_) GTEST_SKIP() << "ruby is not installed";
    model::Manifest manifest;
    manifest.unit = "lib/tally.rb";
    manifest.crate_name = "tally";
    manifest.exports = {export_fn("double", "Tally.double(x)", {"x"}),
                        export_fn("keys", "Tally.keys(h)", {"h"}),
                        export_fn("bump", "Tally.bump(counts, n)", {"counts", "n"})};
    // Index 2 is `bump`, the one export that changes an argument and prints; reordering the list
    // above would move these marks to another function.
    manifest.exports[2].mutates = {"counts"};
    manifest.exports[2].prints = true;
    testing::write_file(scratch_.path() / "tally_shadow.rb",
                        ruby_shadow_source(manifest, "native/tally_native"));
    // A plain Ruby file at the path the shadow requires takes the place of a compiled extension.
    testing::write_file(scratch_.path() / "native/tally_native.rb", kFakeNative);
    testing::write_file(scratch_.path() / "original.rb", kOriginal);
    testing::write_file(scratch_.path() / "t.rb", kScript);
  }

  // Without a mode the variable is removed from the child's environment, so a value set in the
  // developer's shell cannot change the result.
  testing::BinaryRun run(std::optional<std::string> mode) {
    testing::BinaryOptions options{.cwd = scratch_.path()};
    if (mode)
      options.env["ZELVANE_MODE"] = *mode;
    else
      options.unset_env.push_back("ZELVANE_MODE");
    return testing::run_program(ruby_->string(), {"t.rb"}, options);
  }

  testing::ScratchDir scratch_;
  std::optional<fs::path> ruby_;
};

// Both sides run and the original's results and effects reach the caller; the mismatches are
// counted, the first ten reported; Symbol-keyed hashes compare in order through their coding.
TEST_F(RubyShadow, ComparesBothSidesAndReportsTheFirstTenMismatches) {
  const testing::BinaryRun shadow = run(std::nullopt);
  ASSERT_EQ(shadow.exit_code, 0) << shadow.err;
  // The script makes 16 + 1 + 1 + 1 = 19 calls. Only `double(2)` agrees, which leaves 18
  // mismatches, while the printed values are all the original's.
  EXPECT_EQ(shadow.out, "4\n[:a, :b]\nbumped\n2\n[2, 3]\n[19, 18]\n");
  std::size_t reported = 0;
  for (std::size_t at = shadow.err.find("[zelvane] mismatch in"); at != std::string::npos;
       at = shadow.err.find("[zelvane] mismatch in", at + 1))
    ++reported;
  EXPECT_EQ(reported, 10u) << shadow.err;
  // The sixteen `double(3)` calls use up the ten reports, so the later `keys` mismatch is counted
  // but not printed.
  EXPECT_EQ(shadow.err.find("Tally.keys"), std::string::npos) << "reported after the tenth";
}

TEST_F(RubyShadow, OldRunsOnlyTheOriginalAndNewOnlyThePort) {
  const testing::BinaryRun old = run("old");
  ASSERT_EQ(old.exit_code, 0) << old.err;
  EXPECT_EQ(old.out, "4\n[:a, :b]\nbumped\n2\n[2, 3]\n[0, 0]\n");
  const testing::BinaryRun fresh = run("new");
  ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
  // The port's effects reach the caller here: reversed keys, its own text, and 1 and 2 each raised
  // by 1 + 1 to give `[3, 4]`. Nothing is compared, so both counters stay 0.
  EXPECT_EQ(fresh.out, "4\n[:b, :a]\nbumped!\n2\n[3, 4]\n[0, 0]\n");
}

}  // namespace
}  // namespace zelvane::codegen
