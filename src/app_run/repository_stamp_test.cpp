#include "app_run/repository_stamp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "support/file_tree.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// What a run may write without changing the user's files: this tool's own folders, the cases
// folder, and the installed packages, build outputs and caches toolchains write. Anything else it
// adds, changes or removes is named, changed and removed files first.
TEST(RepositoryStamps, NameTheUsersFilesARunChangedAndNothingElse) {
  ScratchDir repo{"repository-stamp-test"};
  const fs::path root = repo.path();
  write_file(root / "db.json", "{}\n");
  write_file(root / "src/app.py", "print(1)\n");
  write_file(root / "gone.txt", "x\n");
  fs::create_directories(root / "rust");
  const RepositoryStamps before = stamp_repository(root);

  for (const char* own : {"rust/app-cases/x.toml", ".git/index", "src/__pycache__/app.pyc",
                          "node_modules/.package-lock.json", "app/build/classes/Main.class",
                          ".gradle/8.5/file.lock", "target/classes/Main.class", "spec/cases/a.toml",
                          "spec/cases.recording/a.toml", "src/app.cpython-311.pyc"})
    write_file(root / own, "written by a run\n");
  fs::create_symlink(root / "db.json", root / "link.json");
  EXPECT_TRUE(repository_changes(before, stamp_repository(root)).empty());

  write_file(root / "db.json", "{\"notes\":[1]}\n");
  fs::remove(root / "gone.txt");
  write_file(root / "server.log", "started\n");
  EXPECT_EQ(
      repository_changes(before, stamp_repository(root)),
      (std::vector<std::string>{"db.json (changed)", "gone.txt (removed)", "server.log (added)"}));
  EXPECT_EQ(repository_changes(before, stamp_repository(root), 1),
            (std::vector<std::string>{"db.json (changed)", "and 2 more"}));
}

}  // namespace
}  // namespace zelvane::app_record
