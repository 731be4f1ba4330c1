/*
 * These tests write small crates into a scratch folder and check which Rust files the listing and
 * filter functions keep, and in what order. The full listing is fed to the test-target filter,
 * while the port listing walks the crate itself. Path labelling and lexical normalising are
 * checked on plain path values that need not exist on disk.
 */
#include "recording/crate_files.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::recording {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;

// Comparing relative paths with "/" separators keeps the scratch folder's own location out of the
// expected lists.
std::vector<std::string> relative(const std::vector<fs::path>& paths, const fs::path& base) {
  std::vector<std::string> out;
  for (const fs::path& path : paths)
    out.push_back(path.lexically_relative(base).generic_string());
  return out;
}

TEST(CrateRustFiles, ListsFiltersAndKeepsThePortsOwnSources) {
  ScratchDir scratch;
  const fs::path crate = scratch.path();
  for (const char* file : {"src/port.rs", "src/lib.rs", "src/wire.rs", "src/port/pinned.rs",
                           "src/port/helpers.rs", "src/tests/unit.rs", "tests/it.rs", "build.rs",
                           "target/debug/x.rs", "node_modules/m/x.rs", "notes.RS", "examples/e.rs"})
    write_file(crate / file, "fn main() {}\n");
  // The link points at a folder already in the tree. No `src/linked/...` entry is expected below,
  // so the walk must not enter linked folders and list their files twice.
  fs::create_directory_symlink(crate / "src/port", crate / "src/linked");

  // Sorted component by component: the folder `port` comes before the file `port.rs`.
  const std::vector<fs::path> all = list_crate_rust_files(crate);
  // `notes.RS` is absent because the extension is matched with its case.
  EXPECT_EQ(relative(all, crate),
            (std::vector<std::string>{"build.rs", "examples/e.rs", "src/lib.rs",
                                      "src/port/helpers.rs", "src/port/pinned.rs", "src/port.rs",
                                      "src/tests/unit.rs", "src/wire.rs", "tests/it.rs"}));
  // Only the crate's top-level `tests` folder counts, so `src/tests/unit.rs` stays while
  // `tests/it.rs` goes.
  EXPECT_EQ(relative(drop_test_target_files(all, crate), crate),
            (std::vector<std::string>{"build.rs", "src/lib.rs", "src/port/helpers.rs",
                                      "src/port/pinned.rs", "src/port.rs", "src/tests/unit.rs",
                                      "src/wire.rs"}));
  EXPECT_EQ(relative(port_source_files(crate), crate),
            (std::vector<std::string>{"src/port/helpers.rs", "src/port.rs", "src/tests/unit.rs"}));
  // The name alone is not enough: `lib.rs` is a support file only below `src`.
  EXPECT_FALSE(is_generated_support_file(crate, crate / "lib.rs"));
  EXPECT_TRUE(list_crate_rust_files(crate / "missing").empty());
}

TEST(CrateRustFiles, LabelsAndNormalizesPaths) {
  EXPECT_EQ(port_location_label("/work/crate/src/port.rs", "/work/crate", 7), "src/port.rs:7");
  EXPECT_EQ(port_location_label("/work/crate/src/port.rs", "/work/crate/", 7), "src/port.rs:7");
  EXPECT_EQ(port_location_label("/elsewhere/dep/src/a.rs", "/work/crate", 3),
            "/elsewhere/dep/src/a.rs:3");
  EXPECT_EQ(port_location_label("a\\b.rs", "/work", 1), "a/b.rs:1");
  EXPECT_EQ(normalize_path_lexically("a/./b/../c"), fs::path("a/c"));
  EXPECT_EQ(normalize_path_lexically("../x"), fs::path("../x"));
  // The last ".." removes `x`, but the leading ones have no component to take away and stay.
  EXPECT_EQ(normalize_path_lexically("../../x/.."), fs::path("../.."));
  // A ".." at the root has nowhere to go and is dropped.
  EXPECT_EQ(normalize_path_lexically("/crate/../../app/data.txt"), fs::path("/app/data.txt"));
}

TEST(CrateRustFiles, ReadsOnlyTextFilesInOrder) {
  ScratchDir scratch;
  write_file(scratch.path() / "a.rs", "a");
  write_file(scratch.path() / "b.rs", "\xff\xfe");
  write_file(scratch.path() / "c.rs", "c");
  EXPECT_EQ(read_port_sources({scratch.path() / "c.rs", scratch.path() / "missing.rs",
                               scratch.path() / "b.rs", scratch.path() / "a.rs"}),
            (std::vector<std::string>{"c", "a"}));
}

}  // namespace
}  // namespace zelvane::recording
