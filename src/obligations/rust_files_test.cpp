/*
 * Exercises write_rust_file_checked and resolves_inside_root against real files and links in a
 * scratch directory. Each test resolves the scratch path with fs::canonical first, then builds its
 * own small trees below it. Accepted writes are checked by reading the file back, refused ones by
 * the rendered error text.
 */
#include "obligations/rust_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/error.h"
#include "base/scratch.h"
#include "support/file_tree.h"

namespace zelvane::obligations {
namespace {

namespace fs = std::filesystem;

// Turns the outcome into a string: the rendered Error when the write is refused, empty when it
// went through. Exceptions of other types pass through and fail the test.
std::string refusal(const fs::path& root, std::string_view rel) {
  try {
    write_rust_file_checked(root, rel, "new");
  } catch (const Error& e) {
    return e.render();
  }
  return "";
}

TEST(RustFiles, CreatesRustAndReplacesKeepingPermissions) {
  ScratchDir scratch("rust-files");
  fs::path root = fs::canonical(scratch.path());
  write_rust_file_checked(root, "rust/a.json", "one");
  EXPECT_EQ(testing::read_file(root / "rust/a.json"), "one");
  ::chmod((root / "rust/a.json").c_str(), 0600);
  // The second write must keep the 0600 set just before, so replacing the content may not reset
  // the mode.
  write_rust_file_checked(root, "rust/a.json", "two");
  EXPECT_EQ(testing::read_file(root / "rust/a.json"), "two");
  struct stat st {};
  ::stat((root / "rust/a.json").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Any other name in the folder, such as a leftover temporary file, fails here.
  for (const auto& entry : fs::directory_iterator(root / "rust"))
    EXPECT_EQ(entry.path().filename(), "a.json") << "left behind: " << entry.path();
}

TEST(RustFiles, RefusesTargetsThatLeaveOrAreNotFiles) {
  ScratchDir scratch("rust-files");
  fs::path base = fs::canonical(scratch.path());
  fs::path outside = base / "outside";
  fs::create_directories(outside);

  fs::path linked_rust = base / "r1";
  fs::create_directories(linked_rust);
  fs::create_symlink(outside, linked_rust / "rust");
  EXPECT_EQ(refusal(linked_rust, "rust/x.json"),
            "rust is a link that leaves the repository or not a folder: nothing is written");
  // The message alone would not prove that nothing was written through the link.
  EXPECT_TRUE(fs::is_empty(outside));

  fs::path file_rust = base / "r2";
  testing::write_file(file_rust / "rust", "");
  EXPECT_EQ(refusal(file_rust, "rust/x.json"),
            "rust is a link that leaves the repository or not a folder: nothing is written");

  fs::path folder_target = base / "r3";
  fs::create_directories(folder_target / "rust/x.json");
  EXPECT_EQ(refusal(folder_target, "rust/x.json"),
            "rust/x.json is a link that leaves the repository or not a regular file: nothing is "
            "written");

  fs::path dangling = base / "r4";
  fs::create_directories(dangling / "rust");
  fs::create_symlink(dangling / "nowhere", dangling / "rust/x.json");
  // Only some refusal is required here; the wording is left open.
  EXPECT_NE(refusal(dangling, "rust/x.json"), "");

  // A linked folder is accepted when its target stays under the root, and the write lands in that
  // target.
  fs::path inside_link = base / "r5";
  fs::create_directories(inside_link / "real");
  fs::create_symlink(inside_link / "real", inside_link / "rust");
  EXPECT_EQ(refusal(inside_link, "rust/x.json"), "");
  EXPECT_EQ(testing::read_file(inside_link / "real/x.json"), "new");
}

TEST(RustFiles, PathTestComparesWholeComponents) {
  ScratchDir scratch("rust-files");
  fs::path base = fs::canonical(scratch.path());
  fs::create_directories(base / "repo/rust");
  fs::create_directories(base / "repo2");
  testing::write_file(base / "repo/rust/x");
  fs::path real = base / "repo";
  EXPECT_TRUE(resolves_inside_root(real, real, "missing/file"));
  EXPECT_TRUE(resolves_inside_root(real, real, "rust/../rust/x"));
  // "repo2" starts with the text "repo", so a plain string prefix test would wrongly accept it.
  EXPECT_FALSE(resolves_inside_root(real, real, "../repo2"));
}

}  // namespace
}  // namespace zelvane::obligations
