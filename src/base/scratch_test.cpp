/*
 * Checks the names, permissions and removal of scratch folders in the real temporary folder. Both
 * tests read the counter out of a folder's name and expect the next call to use the number after
 * it. They therefore rely on no other call in this process coming in between.
 */
#include "base/scratch.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/file_tree.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;

TEST(ScratchDir, EachCallMakesAFreshFolderForTheUserAlone) {
  const fs::path first = make_app_temp_dir("label");
  const fs::path second = make_app_temp_dir("label");
  EXPECT_NE(first, second);
  const std::string prefix = fmt::format("zelvane-app-label-{}-", ::getpid());
  EXPECT_TRUE(first.filename().string().starts_with(prefix)) << first;
  EXPECT_EQ(first.parent_path(), fs::temp_directory_path());
  const uint64_t n = std::stoull(first.filename().string().substr(prefix.size()));
  EXPECT_EQ(second.filename().string(), prefix + std::to_string(n + 1));
  EXPECT_TRUE(fs::is_directory(first));
  struct stat info;
  ASSERT_EQ(::stat(first.c_str(), &info), 0);
  // The mask drops the file type, leaving the permission bits.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  fs::remove_all(first);
  fs::remove_all(second);
}

TEST(ScratchDir, ALeftoverIsEmptiedAndTheFolderRemovedAtTheEnd) {
  // Predict the next name from one call and plant a leftover with files at the one after.
  const fs::path probe = make_app_temp_dir("leftover");
  fs::remove_all(probe);
  const std::string name = probe.filename().string();
  const uint64_t n = std::stoull(name.substr(name.rfind('-') + 1));
  const fs::path next =
      probe.parent_path() / (name.substr(0, name.rfind('-') + 1) + std::to_string(n + 1));
  testing::write_file(next / "old/file", "stale");
  fs::path made;
  {
    // The constructor has to clear the planted old/file, and the block ends the object's life
    // before the last check.
    const ScratchDir scratch("leftover");
    made = scratch.path();
    EXPECT_EQ(made, next);
    EXPECT_TRUE(fs::is_empty(made));
  }
  EXPECT_FALSE(fs::exists(made));
}

}  // namespace
}  // namespace zelvane
