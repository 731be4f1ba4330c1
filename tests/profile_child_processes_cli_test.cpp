// `zelvane profile` on a Python workload that spends its time in child processes: the report
// names the call that starts them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json/read.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// A loop that starts a short-lived program 300 times from line 6 of app/batch.py.
constexpr const char* kBatch =
    "import subprocess\n"
    "\n"
    "\n"
    "def run_all(count):\n"
    "    for _ in range(count):\n"
    "        subprocess.run(['true'], check=True)\n"
    "\n"
    "\n"
    "if __name__ == '__main__':\n"
    "    run_all(300)\n";

TEST(ProfileChildProcessesCli, ThePythonCallThatStartsTheProcessesIsNamed) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path root = scratch.path() / "repo";
  write_file(root / "app/__init__.py");
  write_file(root / "app/batch.py", kBatch);

  const BinaryRun run = run_zelvane(
      {"profile", root.string(), "--lang", "python", "--json", "--", "python3", "app/batch.py"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json::Value report = json::parse(run.out);
  ASSERT_NE(report.find("child_pct"), nullptr) << run.out;
  const double child_pct = report.find("child_pct")->as_f64();
  EXPECT_GE(child_pct, 1);
  EXPECT_LE(child_pct, 100);
  ASSERT_NE(report.find("child_processes"), nullptr) << run.out;
  const json::Array& rows = report.find("child_processes")->as_array();
  ASSERT_FALSE(rows.empty()) << run.out;
  const json::Value& row = rows.front();
  EXPECT_EQ(row.find("command")->as_string(), "true");
  EXPECT_EQ(row.find("file")->as_string(), "app/batch.py");
  EXPECT_EQ(row.find("line")->as_u64(), 6u);
  EXPECT_EQ(row.find("function")->as_string(), "run_all");
  EXPECT_GT(row.find("ms")->as_f64(), 0);
  EXPECT_LE(row.find("share")->as_f64(), 100);
}

}  // namespace
}  // namespace zelvane::testing
