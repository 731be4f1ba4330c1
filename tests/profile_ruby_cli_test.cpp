// `zelvane profile` of a Ruby workload through the binary: a script of the repository's own that
// paints words with the Debian-packaged rainbow gem, profiled under the tracer module.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json/read.h"
#include "json/value.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPalette = R"(require "rainbow"

module Palette
  def self.paint(word, index)
    painted = Rainbow(word)
    painted = index.even? ? painted.red.bright : painted.color(:cyan).underline
    painted.to_s
  end

  def self.paint_all(words)
    words.each_with_index.map { |word, index| paint(word, index) }
  end
end
)";

// Calls `paint_all` once with 3,000 words, hence the expected 1 and 3000 calls.
constexpr const char* kBench = R"(require_relative "lib/palette"

Rainbow.enabled = true
words = Array.new(3_000) { |i| "word#{i}" }
puts "painted #{Palette.paint_all(words).sum(&:length)} bytes"
)";

// Returns the first row with that name, or null when none has it. The pointer reaches into
// `report`, which must outlive it.
const json::Value* hot_named(const json::Value& report, std::string_view name) {
  for (const json::Value& row : report.find("hot")->as_array()) {
    if (row.find("name")->as_string() == name) return &row;
  }
  return nullptr;
}

TEST(ProfileRubyCli, NamesTheHotMethodOfAWorkloadOverADebianGem) {
  if (!find_program("ruby")) GTEST_SKIP() << "ruby is not installed";
  // Loads the gem in a separate process first, so a missing gem skips the test instead of failing
  // it.
  if (run_program("/usr/bin/env", {"ruby", "-e", "require 'rainbow'"}).exit_code != 0) {
    GTEST_SKIP() << "ruby-rainbow is not installed";
  }
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "Gemfile", "source \"https://rubygems.org\"\ngem \"rainbow\"\n");
  write_file(repo / "lib/palette.rb", kPalette);
  write_file(repo / "bench.rb", kBench);

  const BinaryRun run =
      run_zelvane({"profile", repo.string(), "--json", "--", "ruby", "bench.rb"}, {});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The workload's own output goes to standard error; standard output is the report alone.
  EXPECT_NE(run.err.find("painted "), std::string::npos) << run.err;
  const json::Value report = json::parse(run.out);
  EXPECT_EQ(report.find("language")->as_string(), "ruby");
  EXPECT_GT(report.find("total_ms")->as_f64(), 0);

  const json::Array& hot = report.find("hot")->as_array();
  // Stops the test here on an empty list, since `front()` below needs a row.
  ASSERT_FALSE(hot.empty()) << run.out;
  // Only the repository's own methods: the gem's frames stay out.
  for (const json::Value& row : hot) {
    EXPECT_EQ(row.find("file")->as_string(), "lib/palette.rb") << run.out;
  }
  const json::Value& top = hot.front();
  EXPECT_EQ(top.find("name")->as_string(), "paint_all");
  EXPECT_EQ(top.find("line")->as_u64(), 10u);
  EXPECT_EQ(top.find("calls")->as_u64(), 1u);
  EXPECT_GT(top.find("total_pct")->as_f64(), 50);

  const json::Value* paint = hot_named(report, "paint");
  ASSERT_NE(paint, nullptr) << run.out;
  EXPECT_EQ(paint->find("line")->as_u64(), 4u);
  EXPECT_EQ(paint->find("calls")->as_u64(), 3000u);
  const json::Array& callers = paint->find("callers")->as_array();
  ASSERT_EQ(callers.size(), 1u) << run.out;
  EXPECT_EQ(callers[0].find("name")->as_string(), "paint_all");
  EXPECT_EQ(callers[0].find("file")->as_string(), "lib/palette.rb");
  EXPECT_EQ(callers[0].find("line")->as_u64(), 10u);
  EXPECT_EQ(callers[0].find("calls")->as_u64(), 3000u);
}

}  // namespace
}  // namespace zelvane::testing
