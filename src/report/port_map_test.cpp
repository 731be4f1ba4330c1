/*
 * Checks the collection of the port map against real folder trees, each written into a scratch
 * directory of its own. The tests cover the walk that finds crates, the list of glue files, the
 * handling of manifests that cannot be used, and the refusal of a file where a folder is needed.
 */
#include "report/port_map.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "json/write.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::report {
namespace {

using testing::ScratchDir;
using testing::write_file;

TEST(PortMap, ListsCrateFoldersButNotBuildOrDependencyFolders) {
  const ScratchDir scratch;
  const std::filesystem::path root = scratch.path();
  // Two of the five must be found. The target folder lies inside a crate that is itself listed, so
  // the walk has to go into a crate and still skip its build output.
  for (const char* folder :
       {"rust/a", ".hidden/b", "node_modules/c", "rust/a/target/d", "venv/e"}) {
    write_file(root / folder / "zelvane.json", "{}");
  }
  write_file(root / "ignored/zelvane.json", "{}");
  write_file(root / ".ignore", "ignored/\n");
  const std::vector<std::filesystem::path> crates = list_unit_crates(root);
  ASSERT_EQ(crates.size(), 2u);
  EXPECT_EQ(crates[0], root / ".hidden/b");
  EXPECT_EQ(crates[1], root / "rust/a");
}

TEST(PortMap, GlueFilesAreSortedAndMarkFallbacks) {
  const ScratchDir scratch;
  const std::filesystem::path units = scratch.path() / "rust/app/src/units";
  // The module list and the text file must be left out, although notes.txt holds the same
  // "original::" text that marks a.rs as falling back.
  write_file(units / "mod.rs", "pub mod a;");
  write_file(units / "b.rs", "fn f() {}");
  write_file(units / "a.rs", "fn f() { original::call() }");
  write_file(units / "notes.txt", "original::");
  const std::vector<Glue> glue = collect_glue_files(scratch.path());
  ASSERT_EQ(glue.size(), 2u);
  EXPECT_EQ(glue[0].file, "rust/app/src/units/a.rs");
  EXPECT_TRUE(glue[0].falls_back);
  EXPECT_EQ(glue[1].file, "rust/app/src/units/b.rs");
  EXPECT_FALSE(glue[1].falls_back);
}

TEST(PortMap, BrokenManifestsAreReportedOrSkipped) {
  const ScratchDir scratch;
  const std::filesystem::path root = scratch.path();
  // The unit must exist on disk, so that its absence from the unported list below comes from the
  // broken manifest that names it.
  write_file(root / "u.py", "def f(x):\n    return x\n");
  write_file(root / "rust/broken/zelvane.json",
             R"({"schema": "zelvane/bridge@1", "unit": "u.py", "root": "../.."})");
  // The front door's manifest and one whose root is another repository are passed over silently:
  // neither may add to the single crate error.
  write_file(root / "rust/app/zelvane.json", R"({"schema": "zelvane/front-door@1"})");
  write_file(root / "rust/other/zelvane.json", R"({"unit": "x", "root": "/elsewhere"})");
  const PortMap map = collect_port_map(root, {});
  ASSERT_EQ(map.crate_errors.size(), 1u);
  EXPECT_TRUE(map.crate_errors[0].starts_with("`rust/broken`: ")) << map.crate_errors[0];
  EXPECT_EQ(map.covered_by_broken, 1u);
  EXPECT_TRUE(map.not_ported.empty());
  EXPECT_TRUE(map.ports.empty());
  const std::string text = json::to_string(port_map_json(map));
  EXPECT_NE(text.find("\"covered_by_broken\":1"), std::string::npos);
  // The key is left out when the analysis succeeded, not written as null.
  EXPECT_EQ(text.find("analyze_error"), std::string::npos);
}

TEST(PortMap, RefusesAFileAsTheRepository) {
  const ScratchDir scratch;
  write_file(scratch.path() / "f", "");
  // The same file is refused both as the repository and as an extra crates folder.
  EXPECT_THROW(collect_port_map(scratch.path() / "f", {}), Error);
  EXPECT_THROW(collect_port_map(scratch.path(), {scratch.path() / "f"}), Error);
}

}  // namespace
}  // namespace zelvane::report
