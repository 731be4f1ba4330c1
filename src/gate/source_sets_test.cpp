/*
 * Runs `original_unit_files` and `count_marker_comments` on small trees in a scratch folder.
 * Expected lists are relative to the root and in sorted order, so the tests fix the order of the
 * files as well as their choice.
 */
#include "gate/source_sets.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::gate {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;

// Writes forward slashes on every platform, so the expected lists can be plain strings.
std::vector<std::string> relative(const std::vector<fs::path>& paths, const fs::path& base) {
  std::vector<std::string> out;
  for (const fs::path& path : paths)
    out.push_back(path.lexically_relative(base).generic_string());
  return out;
}

std::vector<std::string> unit_files(const fs::path& root, Language language, std::string unit) {
  model::Manifest manifest;
  manifest.root = root;
  manifest.unit = std::move(unit);
  manifest.language = language;
  return relative(original_unit_files(manifest), root);
}

TEST(OriginalUnitFiles, TakesTheUnitFileOrItsLanguagesFilesBelowTheFolder) {
  ScratchDir scratch;
  const fs::path root = scratch.path();
  fs::create_directories(root / ".git");
  write_file(root / ".gitignore", "generated.py\n");
  // Each file left out has its own reason: `generated.py` is in .gitignore, the `.pyc` file and
  // `README.md` have other extensions, `notes.PY` differs in case, and `x.go` and `y.go` lie in
  // skipped folders. `main_test.go` stays, because the original's test files are not filtered out
  // here.
  for (const char* file :
       {"pkg/mod.py", "pkg/sub/b.py", "pkg/generated.py", "pkg/__pycache__/mod.cpython-311.pyc",
        "pkg/notes.PY", "gopkg/main.go", "gopkg/main_test.go", "gopkg/README.md",
        "gopkg/node_modules/x.go", "gopkg/target/y.go"})
    write_file(root / file, "x\n");
  EXPECT_EQ(unit_files(root, Language::Python, "pkg/mod.py"),
            (std::vector<std::string>{"pkg/mod.py"}));
  EXPECT_EQ(unit_files(root, Language::Python, "pkg"),
            (std::vector<std::string>{"pkg/mod.py", "pkg/sub/b.py"}));
  EXPECT_EQ(unit_files(root, Language::Go, "gopkg"),
            (std::vector<std::string>{"gopkg/main.go", "gopkg/main_test.go"}));
  EXPECT_TRUE(unit_files(root, Language::Go, "missing").empty());
}

// The relative import brings in `helpers.ts`. The package `react` has no file in the tree, and
// `other.ts` is imported by nobody, so neither appears. The helper comes first in the result
// although the unit is where the search starts.
TEST(OriginalUnitFiles, ATsUnitGainsTheFilesItImports) {
  ScratchDir scratch;
  const fs::path root = scratch.path();
  write_file(root / "src/unit.ts", "import { h } from './helpers';\nimport x from 'react';\n");
  write_file(root / "src/helpers.ts", "export const h = 1;\n");
  write_file(root / "src/other.ts");
  EXPECT_EQ(unit_files(root, Language::Ts, "src/unit.ts"),
            (std::vector<std::string>{"src/helpers.ts", "src/unit.ts"}));
}

// The same text goes into three files, but the copies in `tests` and `benches` must add nothing.
// In `src/port.rs` the second `recorded-literal` marker has no reason and the second `INFALLIBLE`
// one is inside a test module, which leaves one of each. A crate folder that does not exist gives
// zeros.
TEST(CountMarkerComments, CountsReasonedMarkersOutsideTests) {
  ScratchDir scratch;
  const std::string markers =
      "// recorded-literal: the fixture's checksum\n"
      "const A: u32 = 12345;\n"
      "// INFALLIBLE: length checked above\n"
      "fn f() {}\n"
      "// recorded-literal:\n"
      "#[cfg(test)]\n"
      "mod tests { // INFALLIBLE: inside a test module\n}\n";
  write_file(scratch.path() / "src/port.rs", markers);
  write_file(scratch.path() / "tests/it.rs", markers);
  write_file(scratch.path() / "benches/b.rs", markers);
  EXPECT_EQ(count_marker_comments(scratch.path()), (MarkerTotals{1, 1}));
  EXPECT_EQ(count_marker_comments(scratch.path() / "missing"), (MarkerTotals{0, 0}));
}

}  // namespace
}  // namespace zelvane::gate
