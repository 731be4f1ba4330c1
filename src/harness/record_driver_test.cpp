#include "harness/record_driver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/error.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

TEST(RecordDriver, ListFilesRecursiveGivesFilesNotFolders) {
  testing::ScratchDir scratch;
  EXPECT_TRUE(list_files_recursive(scratch.path() / "missing").empty());
  testing::write_file(scratch.path() / "a.rs");
  testing::write_file(scratch.path() / "sub" / "b.rs");
  testing::write_file(scratch.path() / "sub" / "deeper" / "c.rs");
  std::vector<fs::path> files = list_files_recursive(scratch.path());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<fs::path>{scratch.path() / "a.rs", scratch.path() / "sub" / "b.rs",
                                          scratch.path() / "sub" / "deeper" / "c.rs"}));
  // A link back up is followed a bounded number of times, never for ever.
  fs::create_directory_symlink(scratch.path(), scratch.path() / "sub" / "loop");
  EXPECT_GT(list_files_recursive(scratch.path()).size(), 3u);
}

TEST(RecordDriver, ResolveFromIsCanonicalOrAnError) {
  testing::ScratchDir scratch;
  fs::create_directories(scratch.path() / "deps");
  EXPECT_EQ(resolve_from_path(scratch.path() / "deps" / ".." / "deps"),
            fs::canonical(scratch.path() / "deps"));
  try {
    resolve_from_path(scratch.path() / "nowhere");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_TRUE(e.render().starts_with("resolving " + (scratch.path() / "nowhere").string()))
        << e.render();
  }
}

TEST(RecordDriver, UnitTempDirOnlyForCommandsWithoutAFolder) {
  process::Command with_dir("node");
  with_dir.current_dir("/tmp");
  EXPECT_EQ(unit_temp_dir(with_dir), std::nullopt);
  process::Command without("node");
  const std::optional<fs::path> dir = unit_temp_dir(without);
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(without.cwd, dir);
  EXPECT_TRUE(fs::is_directory(*dir));
  fs::remove_all(*dir);
}

}  // namespace
}  // namespace zelvane::harness
