/*
 * Tests the commit of a lift on real file trees in a scratch folder. One test follows a full
 * commit and then repeats it, one removes the staged crate beforehand, and one edits the
 * repository after its stamps were taken. The checks look at the files left on disk as well as at
 * the journal, since both must agree for a stopped lift to be resumed.
 */
#include "lift/lift_commit.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/error.h"
#include "paths/file_io.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::front_door {
namespace {

namespace fs = std::filesystem;
using ::zelvane::testing::ScratchDir;
using ::zelvane::testing::write_file;

// Goes through staging, lifting, committing and resuming in one run, with one file or folder in
// the crate for each rule of the copy.
TEST(LiftCommit, CopiesCheckedCratesOverTheRepositoryOnce) {
  ScratchDir dir;
  const fs::path root = dir.path() / "repo";
  const fs::path app = root / "rust/app";
  write_file(app / "Cargo.toml", "old");
  write_file(app / "src/fallback.rs", "fn fallback() {}");
  write_file(app / "src/gone/only.rs", "x");
  write_file(app / "target/debug/app", "bin");
  write_file(app / ".git/HEAD", "ref");
  // Lies deeper than the top of the crate and is empty, so it tests that pruning spares `target`
  // folders at any depth.
  fs::create_directories(app / "src/units/target");
  write_file(root / "outside.rs", "keep");
  fs::create_symlink(root / "outside.rs", app / "src/link.rs");

  // The staged copy, made as the staging makes it: build folders and links left behind.
  const fs::path stage = dir.path() / "stage";
  copy_crate_tree(app, stage / "rust/app", true);
  EXPECT_FALSE(fs::exists(stage / "rust/app/target"));
  EXPECT_FALSE(fs::exists(stage / "rust/app/.git"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(stage / "rust/app/src/link.rs")));
  // Stands in for the lift's changes: two files dropped, one rewritten and one added.
  fs::remove(stage / "rust/app/src/fallback.rs");
  fs::remove_all(stage / "rust/app/src/gone");
  write_file(stage / "rust/app/Cargo.toml", "lifted");
  write_file(stage / "rust/app/tests/app_cases.rs", "#[test] fn cases() {}");

  Journal journal;
  journal.stage = stage;
  journal.syncs = {{stage / "rust/app", app}};
  write_lift_journal(journal, root);
  commit_lift_copies(root, journal);

  EXPECT_TRUE(journal.copied);
  // Only the two dropped files are recorded. The build output, .git and the link are also missing
  // from the stage, yet they must not be listed for deletion.
  EXPECT_EQ(journal.removed,
            (std::vector<fs::path>{app / "src/fallback.rs", app / "src/gone/only.rs"}));
  EXPECT_EQ(paths::read_file_bytes(app / "Cargo.toml"), "lifted");
  EXPECT_TRUE(fs::exists(app / "tests/app_cases.rs"));
  EXPECT_FALSE(fs::exists(app / "src/fallback.rs"));
  EXPECT_FALSE(fs::exists(app / "src/gone")) << "a folder left empty is removed";
  EXPECT_TRUE(fs::exists(app / "src/units/target")) << "an empty target folder stays";
  EXPECT_EQ(paths::read_file_bytes(app / "target/debug/app"), "bin");
  EXPECT_TRUE(fs::exists(app / ".git/HEAD"));
  // The link was not staged, and the commit must neither delete nor replace it.
  EXPECT_TRUE(fs::is_symlink(app / "src/link.rs"));
  // Reads the journal back from disk, because a resumed lift has only the saved copy to go by.
  const std::optional<Journal> saved = read_lift_journal(root);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->copied);

  // Resuming a commit that stopped before it was marked copied finds nothing more to do.
  journal.copied = false;
  commit_lift_copies(root, journal);
  // Still the two files from the first run: the second finds nothing to add and does not repeat
  // them.
  EXPECT_EQ(journal.removed.size(), 2u);
  EXPECT_EQ(paths::read_file_bytes(app / "Cargo.toml"), "lifted");
}

TEST(LiftCommit, RefusesWhenTheCheckedCopyIsGone) {
  ScratchDir dir;
  const fs::path root = dir.path() / "repo";
  write_file(root / "rust/app/Cargo.toml", "original");
  Journal journal;
  journal.stage = dir.path() / "stage";
  journal.syncs = {{dir.path() / "stage/rust/app", root / "rust/app"}};
  // The stage exists but the crate in it does not, so the error has to name the pair's folder
  // rather than the stage.
  fs::create_directories(journal.stage);
  try {
    commit_lift_copies(root, journal);
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(),
              "a lift stopped while it copied the lifted crates into rust/, and the checked copy "
              "it copied from (" +
                  (dir.path() / "stage/rust/app").string() +
                  ") is gone: restore rust/ from version control, delete rust/lift-commit.json, "
                  "and lift again");
  }
  // The refusal must come before the first deletion or copy.
  EXPECT_EQ(paths::read_file_bytes(root / "rust/app/Cargo.toml"), "original");
}

// The stage is never created here, since stamps are taken only from the repository side of each
// pair.
TEST(LiftCommit, AnEditMadeWhileTheChecklistRanStopsTheCommit) {
  ScratchDir dir;
  const fs::path app = dir.path() / "repo/rust/app";
  write_file(app / "src/main.rs", "fn main() {}");
  write_file(app / "Cargo.toml", "[package]");
  Journal journal;
  journal.stage = dir.path() / "stage";
  journal.syncs = {{dir.path() / "stage/rust/app", app}};
  const SyncStamps before = stamp_sync_folders(journal);
  EXPECT_NO_THROW(check_unchanged_since_staging(journal, before));

  struct Case {
    const char* what;
    std::function<void()> edit;
    fs::path named;
  };
  // The first edit grows main.rs from 12 to 23 bytes, so it is noticed by length even if the clock
  // has not moved on.
  const Case cases[] = {
      {"changed", [&] { write_file(app / "src/main.rs", "fn main() { edited(); }"); },
       app / "src/main.rs"},
      {"added", [&] { write_file(app / "src/new.rs", ""); }, app / "src/new.rs"},
      {"removed", [&] { fs::remove(app / "Cargo.toml"); }, app / "Cargo.toml"},
  };
  for (const Case& c : cases) {
    // Stamps are taken anew for each case because the edits pile up. With the first stamps, the
    // later cases would report the earlier edit to main.rs.
    SyncStamps stamps = stamp_sync_folders(journal);
    c.edit();
    try {
      check_unchanged_since_staging(journal, stamps);
      ADD_FAILURE() << c.what;
    } catch (const Error& e) {
      EXPECT_TRUE(e.render().starts_with(c.named.string() + " changed while the lift ran"))
          << e.render();
    }
  }
}

}  // namespace
}  // namespace zelvane::front_door
