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
    refuse_repository_changes(before, "the run",
                              [](const std::vector<fs::path>&) { return std::string("advice"); });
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

// The advice names the paths written, and what to do depends on what wrote them: a path that was
// no `--fresh` path is to be given with it; one that was written all the same was found by
// the program itself, or handed to it by a front door that still points it at the repository.
TEST(ChangeAdvice, NamesThePathsAndWhatWroteThem) {
  ScratchDir repo{"change-advice-test"};
  const fs::path root = repo.path();
  write_file(root / "db.json", "{}\n");
  const ChangeSource record{.root = root, .fresh = {"db.json", "data/"}, .run = {"node", "s.js"}};
  const std::string record_text = change_advice(record)({"db.json", "data/a.txt", "log.txt"});
  EXPECT_TRUE(record_text.starts_with(
      "nothing was recorded. Give each path it writes (`log.txt`) with `--fresh` so that every "
      "run works on a copy of it in its working folder, and record again; `--fresh` cannot "
      "help a program that writes beside its own source"))
      << record_text;
  EXPECT_NE(record_text.find(". `db.json`, `data/a.txt` are already `--fresh` paths, so every run "
                             "had its own copy in its working folder, yet the original wrote "
                             "the repository's: it finds the file by itself"),
            std::string::npos)
      << record_text;
  EXPECT_TRUE(record_text.ends_with(", and record again")) << record_text;

  ChangeSource replay = record;
  replay.replay = true;
  replay.build = true;
  replay.run = {"node", "s.js", "db.json"};
  const std::string build_text = change_advice(replay)({"db.json"});
  EXPECT_TRUE(build_text.starts_with(
      "the replay has no verdict. `db.json` is already a `--fresh` path, so every run had its "
      "own copy in its working folder, yet the build (or the original it falls back to) wrote"))
      << build_text;

  // A front door generated before `--fresh` words were left to the working folder.
  write_file(root / "rust/app/src/original.rs", "fn resolve(word: &str) -> OsString {}\n");
  EXPECT_NE(change_advice(replay)({"db.json"})
                .find("yet the front door wrote the repository's: its `rust/app/src/original.rs` "
                      "turns `db.json` in the original's command into the repository's path"),
            std::string::npos);
  write_file(root / "rust/app/src/original.rs",
             "const FRESH_WORDS: &[&str] = &[\"db.json\"];\nfn resolve(word: &str) {}\n");
  EXPECT_EQ(change_advice(replay)({"db.json"}), build_text);
  replay.build = false;
  EXPECT_NE(change_advice(replay)({"db.json"}).find("yet the original wrote"), std::string::npos);
}

}  // namespace
}  // namespace zelvane::app_record
