/*
 * Checks the bench of a Python unit at two levels: the module map as exact JSON, and a whole run
 * through a real python3 in a scratch repository. The run uses a small original module, a Python
 * package in the extension's place and a handwritten recording. It covers which names get rows,
 * how the figures relate, the cleanup and the error for a lost recording.
 */
#include "languages/python/driver/bench.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;
using testing::run_program;
using testing::ScratchDir;
using testing::write_file;

// The exports include `only_here`, which the port in the run below lacks, so a manifest entry
// alone does not earn a row.
model::Manifest python_manifest(const fs::path& root) {
  model::Manifest manifest;
  manifest.root = root;
  manifest.unit = "shop.py";
  manifest.language = Language::Python;
  manifest.kind = model::BindingKind::Pyo3;
  manifest.crate_name = "shop-rs";
  manifest.exports = {{.name = "total", .file = "shop.py"},
                      {.name = "boom", .file = "shop.py"},
                      {.name = "only_here", .file = "shop.py"}};
  manifest.classes = {{.name = "Cart", .file = "shop.py"}};
  return manifest;
}

TEST(BenchModulesMap, ListsExportsThenClassesAndKeepsTheFirstPlaceOfARepeatedName) {
  model::Manifest manifest = python_manifest("/r");
  // Both repeats cross from one list to the other. The class Cart overrides the export's other.py
  // with shop.py, and the class `total` puts late.py in the first entry; neither moves.
  manifest.exports.push_back({.name = "Cart", .file = "other.py"});
  manifest.classes.push_back({.name = "total", .file = "late.py"});
  EXPECT_EQ(bench_modules_map(manifest),
            R"({"total":"/r/late.py","boom":"/r/shop.py","only_here":"/r/shop.py",)"
            R"("Cart":"/r/shop.py"})");
  model::Manifest empty;
  EXPECT_EQ(bench_modules_map(empty), "{}");
}

// A stand-in package answers for the extension module, so driver.py's bench mode runs without a
// build: functions, a function that raises, a class scenario, and names it must skip.
TEST(BenchPython, TimesFunctionsAndClassScenariosThroughTheDriver) {
  // The driver needs an interpreter, so a machine without python3 skips the test and does not fail
  // it.
  if (run_program("/usr/bin/env", {"python3", "--version"}).exit_code != 0)
    GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  const fs::path crate = repo / "rust/shop-rs";
  const std::string code =
      "def total(a, b=1):\n    return a + b\n\n"
      "def boom():\n    raise ValueError('no')\n\n"
      "def only_here():\n    return 1\n\n"
      "class Cart:\n    def __init__(self, n):\n        self.n = n\n\n"
      "    def add(self, k):\n        self.n += k\n        return self.n\n";
  write_file(repo / "shop.py", code);
  // The port lacks only_here; a case of a name outside the manifest is not timed either.
  write_file(crate / "python/shop_rs/__init__.py",
             "def total(a, b=1):\n    return a + b\n\n"
             "def boom():\n    raise ValueError('no')\n\n"
             "class Cart:\n    def __init__(self, n):\n        self.n = n\n\n"
             "    def add(self, k):\n        self.n += k\n        return self.n\n\n"
             "def ghost():\n    return 1\n");
  // An empty file is enough: `bench_python` only asks whether the built library exists, and the
  // package's `__init__.py` answers the calls without loading it.
  write_file(crate / "python/shop_rs/_native.so");
  // The `$undefined` argument leaves `b` at its default, so the first case is 1 + 1 = 2. The Cart
  // scenario starts at 1 and adds 2, giving 3. The blank line checks that the reader passes over
  // it.
  write_file(crate / "cases.jsonl",
             "{\"fn\": \"total\", \"args\": [1, {\"$undefined\": true}], \"ok\": 2}\n"
             "{\"class\": \"Cart\", \"ctor\": [1], \"calls\": [{\"method\": \"add\", \"args\": "
             "[2]}], \"results\": [{\"ok\": true}, {\"ok\": 3}]}\n"
             "{\"fn\": \"boom\", \"args\": [], \"error\": \"ValueError: no\"}\n"
             "\n"
             "{\"fn\": \"total\", \"args\": [2, 3], \"ok\": 5}\n"
             "{\"fn\": \"only_here\", \"args\": [], \"ok\": 1}\n"
             "{\"fn\": \"ghost\", \"args\": [], \"ok\": 1}\n");

  // A minimum of 1 keeps the timing short; the test looks at relations between the figures, not at
  // their size.
  const std::vector<BenchRow> rows = bench_python(crate, python_manifest(repo), 1);
  std::string names;
  for (const BenchRow& row : rows) {
    names += row.fn + "=" + std::to_string(row.cases) + ";";
    // A zero here would make the ratio below meaningless.
    EXPECT_GT(row.rust_ns, 0) << row.fn;
    // Speedup is original time over Rust time, so a value above 1 means the port is faster.
    EXPECT_DOUBLE_EQ(row.speedup, row.original_ns / row.rust_ns) << row.fn;
  }
  // Rows follow the first appearance in the recording, not the manifest: Cart comes before `boom`.
  // The two `total` cases merge into one row, a raising function is timed too, and `only_here` and
  // `ghost` get none.
  EXPECT_EQ(names, "total=2;class Cart=1;boom=1;");
  // The module map, output and announcement files have names starting with `bench`; none may
  // outlive the run.
  for (const fs::directory_entry& entry : fs::directory_iterator(crate / ".zelvane"))
    EXPECT_FALSE(entry.path().filename().string().starts_with("bench")) << entry.path();

  // The same crate, still built, now lacks only its recording, so the error can come from nothing
  // else.
  fs::remove(crate / "cases.jsonl");
  try {
    bench_python(crate, python_manifest(repo), 1);
    ADD_FAILURE() << "benched without a recording";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "no cases.jsonl in " + crate.string() + " (run `zelvane record` first)");
  }
}

}  // namespace
}  // namespace zelvane::harness
