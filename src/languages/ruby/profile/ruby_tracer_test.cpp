/*
 * Runs the real tracer module in a separate Ruby process and checks what it leaves behind. The
 * first test traces a small script, inspects the raw JSON rows and then folds the same rows with
 * `read_profile_rows`, so the format and its reader are checked against each other. The second
 * takes the output variable away and expects the process to fail. Both are skipped when Ruby
 * cannot be started.
 */
#include "languages/ruby/profile/ruby_tracer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/scratch.h"
#include "json/read.h"
#include "paths/file_io.h"
#include "process/process.h"
#include "profile/python_rows.h"
#include "support/file_tree.h"

namespace zelvane::profile {
namespace {

namespace fs = std::filesystem;

// Gives the first row with this file and name, or null. Both members are dereferenced directly, so
// a row without them must not be passed in.
const json::Value* find_row(const json::Array& rows, std::string_view file, std::string_view name) {
  for (const json::Value& row : rows) {
    if (row.find("file")->as_string() == file && row.find("name")->as_string() == name) {
      return &row;
    }
  }
  return nullptr;
}

// A script with recursion, a block-heavy method, a library method, a built-in Ruby method and a
// second thread, run under the tracer; its rows, then the same rows folded into the table.
TEST(RubyTracer, RowsOfARubyRun) {
  ScratchDir scratch("ruby-tracer");
  const fs::path root = scratch.path() / "repo";
  const fs::path tracer = scratch.path() / "zelvane_profile.rb";
  const fs::path out = scratch.path() / "profile.json";
  paths::write_file_bytes(tracer, ruby_tracer_module());
  testing::write_file(root / "w.rb", R"(require "set"

def deep(n)
  return 0 if n.zero?
  deep(n - 1)
end

def hot
  x = 0
  300_000.times { |i| x += i }
  x
end

def side
  1
end

def main
  deep(2)
  hot
  Set.new([1, 2]).include?(1)
  5.then { |v| v }
  Thread.new { side }.join
end

main
)");

  process::Command ruby("ruby");
  // `-r` loads the tracer before the script, and running inside the repo lets `w.rb` go by its
  // bare name.
  ruby.arg("-r" + tracer.native())
      .arg("w.rb")
      .current_dir(root)
      .set_env(std::string(kProfileOutVariable), out);
  process::CapturedOutput run;
  try {
    run = process::run_with_capture(ruby, process::kLongRunTimeout);
  } catch (const std::exception& e) {
    // A process that cannot be started throws; a script that ran and failed is caught by the
    // status check below instead.
    GTEST_SKIP() << "ruby is not installed: " << e.what();
  }
  ASSERT_TRUE(run.status.success()) << run.stderr;

  const json::Value document = json::parse(paths::read_file_bytes(out));
  const json::Array& rows = document.as_array();
  const std::string script = (root / "w.rb").native();

  const json::Value* deep = find_row(rows, script, "deep");
  ASSERT_NE(deep, nullptr);
  std::vector<std::string> keys;
  for (const auto& [key, value] : deep->as_object()) {
    keys.push_back(key);
  }
  // Vectors compare in order, so this pins the order of the members as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "line", "name", "calls", "self", "total",
                                            "callers"}));
  EXPECT_EQ(deep->find("line")->as_u64(), 3u);
  // `deep(2)` calls `deep(1)`, which calls `deep(0)`: three calls, one from `main` and two from
  // `deep` itself.
  EXPECT_EQ(deep->find("calls")->as_u64(), 3u);
  // Only the outermost call counts in the total, while each level adds its own time.
  for (const json::Value& caller : deep->find("callers")->as_array()) {
    if (caller.find("name")->as_string() == "deep") {
      EXPECT_EQ(caller.find("calls")->as_u64(), 2u);
      EXPECT_EQ(caller.find("total")->as_f64(), 0);
    } else {
      EXPECT_EQ(caller.find("name")->as_string(), "main");
      EXPECT_EQ(caller.find("total")->as_f64(), deep->find("total")->as_f64());
    }
  }

  // Blocks are not traced: their time is the method's own.
  const json::Value* hot = find_row(rows, script, "hot");
  ASSERT_NE(hot, nullptr);
  // The other tenth is slack for time spent in calls out of `hot`.
  EXPECT_GT(hot->find("self")->as_f64(), 0.9 * hot->find("total")->as_f64());
  // A built-in method written in Ruby appears under its internal file name rather than a path.
  EXPECT_NE(find_row(rows, "<internal:kernel>", "then"), nullptr);
  // `side` runs on the second thread, and the tracer follows the main thread alone.
  EXPECT_EQ(find_row(rows, script, "side"), nullptr);

  const ProfileData data = read_profile_rows(root, rows);
  // The fold must have dropped rows from outside the root, such as the `<internal:kernel>` one
  // found above.
  for (const auto& [key, stats] : data.functions) {
    EXPECT_EQ(key.path, "w.rb") << key.name;
    EXPECT_EQ(stats.child_all_ms, 0);
    EXPECT_EQ(stats.wait_ms, 0);
  }
  const auto folded = data.functions.find(FunctionKey{"w.rb", "hot", 8});
  ASSERT_NE(folded, data.functions.end());
  EXPECT_EQ(folded->second.calls, 1u);
  ASSERT_EQ(folded->second.callers.size(), 1u);
  EXPECT_EQ(folded->second.callers.begin()->first, (FunctionKey{"w.rb", "main", 18}));
}

TEST(RubyTracer, WithoutTheOutputVariableTheProcessFails) {
  ScratchDir scratch("ruby-tracer");
  const fs::path tracer = scratch.path() / "zelvane_profile.rb";
  paths::write_file_bytes(tracer, ruby_tracer_module());
  process::Command ruby("ruby");
  ruby.arg("-r" + tracer.native())
      .arg("-e")
      .arg("def f; end; f")
      .remove_env(std::string(kProfileOutVariable));
  process::CapturedOutput run;
  try {
    run = process::run_with_capture(ruby, process::kLongRunTimeout);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "ruby is not installed: " << e.what();
  }
  EXPECT_FALSE(run.status.success());
  // The error has to name the variable, so that the reader of stderr knows what was not set.
  EXPECT_NE(run.stderr.find("ZELVANE_PROFILE_OUT"), std::string::npos) << run.stderr;
  // Nothing but the module itself was written.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zelvane::profile
