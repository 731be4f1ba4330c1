#include "app_run/repository_stamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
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

std::string refusal_of(const RepositorySnapshot& before) {
  try {
    refuse_repository_changes(before, "the run", "advice");
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// A refused run leaves the repository as it found it: a changed file gets its bytes, mode and
// time back, a removed one comes back, an added one goes; the runs' versions are moved aside,
// never lost. A file too large to keep, or under a folder the run turned into a link, stays as
// the run left it and is named.
TEST(RepositorySnapshot, PutsBackWhatARunChangedAndKeepsWhatItLeft) {
  ScratchDir repo{"repository-restore-test"};
  const fs::path root = repo.path();
  write_file(root / "db.json", "{}\n");
  fs::permissions(root / "db.json",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
  write_file(root / "data/notes.txt", "buy milk\n");
  write_file(root / "same.txt", "same\n");
  const RepositorySnapshot before = snapshot_repository(root);
  EXPECT_EQ(refusal_of(before), "");

  write_file(root / "db.json", "{\"notes\":[1]}\n");
  fs::permissions(root / "db.json", fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(root / "data");
  write_file(root / "logs/server.log", "started\n");
  fs::last_write_time(root / "same.txt", fs::file_time_type::clock::now() + std::chrono::hours(1));
  const std::string error = refusal_of(before);
  EXPECT_TRUE(
      error.starts_with("the run changed the repository: data/notes.txt (removed), "
                        "db.json (changed), same.txt (changed), logs/server.log "
                        "(added). A run must leave the user's files as they are and start "
                        "from the same files each time; advice. The files were put back "
                        "as they were before the runs (the versions the runs left are "
                        "kept in rust/.app-record/changed/"))
      << error;
  EXPECT_TRUE(repository_changes(before.stamps, stamp_repository(root)).empty());
  EXPECT_EQ(testing::read_file(root / "db.json"), "{}\n");
  EXPECT_EQ(fs::status(root / "db.json").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  EXPECT_EQ(testing::read_file(root / "data/notes.txt"), "buy milk\n");
  EXPECT_FALSE(fs::exists(root / "logs/server.log"));
  std::vector<fs::path> kept;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(root / "rust/.app-record/changed"))
    if (entry.is_regular_file()) kept.push_back(entry.path().filename());
  std::ranges::sort(kept);
  EXPECT_EQ(kept, (std::vector<fs::path>{".gitignore", "db.json", "server.log"}));
  EXPECT_EQ(testing::read_file(root / "rust/.app-record/changed/.gitignore"), "*\n");

  // Nothing kept: only the added file can go.
  write_file(root / "outside/secret.txt", "keep out\n");
  const RepositorySnapshot small = snapshot_repository(root, 0);
  EXPECT_TRUE(small.kept.empty());
  write_file(root / "db.json", "{\"notes\":[2]}\n");
  write_file(root / "server.pid", "1\n");
  fs::remove_all(root / "data");
  fs::create_directory_symlink(root / "outside", root / "data");
  const std::string partial = refusal_of(small);
  EXPECT_NE(partial.find("advice. Put back by hand what could not be put back (e.g. `git "
                         "checkout -- FILE`): data/notes.txt (a folder on its path is now a "
                         "link or a file), db.json (it was too large to keep when the runs "
                         "started, or could not be read); the other files were put back as they "
                         "were before the runs (the "
                         "versions the runs left are kept in rust/.app-record/changed/"),
            std::string::npos)
      << partial;
  EXPECT_EQ(testing::read_file(root / "db.json"), "{\"notes\":[2]}\n");
  EXPECT_FALSE(fs::exists(root / "outside/notes.txt"));
  EXPECT_FALSE(fs::exists(root / "server.pid"));
}

}  // namespace
}  // namespace zelvane::app_record
