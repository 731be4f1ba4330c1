#include "paths/crate_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::paths {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

TEST(CrateFolder, RefusesOnlyLinksThatLeaveTheCrateOrLeadNowhere) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path() / "crate";
  const fs::path outside = scratch.path() / "outside";
  write_file(crate / "src/lib.rs", "");
  write_file(outside / "file", "");
  fs::create_directory_symlink(outside, crate / "out");
  fs::create_directory_symlink(crate / "src", crate / "inside");
  fs::create_directories(crate / ".zelvane");
  fs::create_symlink(outside / "file", crate / ".zelvane/file");
  fs::create_symlink(crate / "missing", crate / ".zelvane/dangling");
  fs::create_symlink("..", crate / ".zelvane/up");

  struct Case {
    const char* relative;
    const char* refusal;  // empty: allowed
  };
  const Case cases[] = {
      {".zelvane", ""},
      {"report/card.svg", ""},  // nothing there yet
      {"inside/lib.rs", ""},    // a link that stays in the crate
      {".zelvane/up/src", ""},  // back up to the crate itself
      {"out", "out is a link that leaves the crate"},
      {"out/new/file", "out is a link that leaves the crate"},
      {".zelvane/file", ".zelvane/file is a link that leaves the crate"},
      {".zelvane/dangling", ".zelvane/dangling is a link to nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    std::string message;
    try {
      refuse_links_leaving_crate(crate, c.relative);
    } catch (const Error& e) {
      message = e.what();
    }
    if (std::string(c.refusal).empty()) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_NE(message.find((crate / "").string() + c.refusal), std::string::npos) << message;
    }
  }
}

TEST(CrateFolder, CreatesAMissingFolderButNotThroughALinkLeadingOut) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path() / "crate";
  const fs::path outside = scratch.path() / "outside";
  fs::create_directories(crate);
  fs::create_directories(outside);
  EXPECT_EQ(crate_work_folder(crate, ".zelvane/coverage"), crate / ".zelvane/coverage");
  EXPECT_TRUE(fs::is_directory(crate / ".zelvane/coverage"));

  fs::create_directory_symlink(outside, crate / "report");
  EXPECT_THROW(crate_work_folder(crate, "report/sub"), Error);
  EXPECT_FALSE(fs::exists(outside / "sub"));
}

// Files go to the folder that was opened, even when a link leading out is put in place of it,
// or of a folder above it, after it was opened; links at the file's own name are replaced.
TEST(CrateFolder, WritesLandInTheOpenedFolderAfterALinkIsSwappedIn) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path() / "crate";
  const fs::path outside = scratch.path() / "outside";
  fs::create_directories(crate);
  fs::create_directories(outside);

  const CrateFolder work(crate, ".zelvane/deep");
  EXPECT_EQ(work.path(), crate / ".zelvane/deep");
  fs::rename(crate / ".zelvane", crate / "moved");
  fs::create_directory_symlink(outside, crate / ".zelvane");
  work.write_file("last.json", "{}\n");
  EXPECT_EQ(testing::read_file(crate / "moved/deep/last.json"), "{}\n");
  EXPECT_TRUE(fs::is_empty(outside));

  fs::create_symlink(outside / "victim", crate / "moved/deep/linked.json");
  work.write_file("linked.json", "new\n");
  EXPECT_FALSE(fs::exists(outside / "victim"));
  EXPECT_FALSE(fs::is_symlink(crate / "moved/deep/linked.json"));
  EXPECT_EQ(testing::read_file(crate / "moved/deep/linked.json"), "new\n");

  // Opening through the link now refuses it; a link staying inside the crate is followed.
  EXPECT_THROW(CrateFolder(crate, ".zelvane/deep"), Error);
  fs::create_directory_symlink(crate / "moved", crate / "inside");
  const CrateFolder inside(crate, "inside/deep");
  inside.write_file("more.json", "1\n");
  EXPECT_EQ(testing::read_file(crate / "moved/deep/more.json"), "1\n");
}

// A file opened in the folder (a lock, a child's error stream) lands where the folder was
// opened even after a link leading out is swapped in; a link at the file's own name is followed
// only while it stays inside the crate, and nothing is created through one that leaves it.
TEST(CrateFolder, OpensFilesInTheOpenedFolderAndNeverThroughALinkLeadingOut) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path() / "crate";
  const fs::path outside = scratch.path() / "outside";
  fs::create_directories(crate);
  fs::create_directories(outside);

  const CrateFolder work(crate, ".zelvane");
  fs::rename(crate / ".zelvane", crate / "moved");
  fs::create_directory_symlink(outside, crate / ".zelvane");
  EXPECT_TRUE(work.open_file("driver.lock", O_RDWR | O_CREAT));
  EXPECT_TRUE(fs::exists(crate / "moved/driver.lock"));
  EXPECT_TRUE(fs::is_empty(outside));

  fs::remove(crate / ".zelvane");
  fs::rename(crate / "moved", crate / ".zelvane");
  for (const fs::path& target : {outside / "planted.lock", outside / "missing/planted.lock"}) {
    SCOPED_TRACE(target.string());
    fs::remove(crate / ".zelvane/recording.lock");
    fs::create_symlink(target, crate / ".zelvane/recording.lock");
    try {
      work.open_file("recording.lock", O_RDWR | O_CREAT);
      ADD_FAILURE() << "opened through a link leading out of the crate";
    } catch (const Error& e) {
      EXPECT_NE(e.render().find((crate / ".zelvane/recording.lock").string() + " is a link"),
                std::string::npos)
          << e.render();
    }
  }
  EXPECT_TRUE(fs::is_empty(outside));

  write_file(crate / "kept.txt", "kept\n");
  fs::remove(crate / ".zelvane/recording.lock");
  fs::create_symlink(crate / "kept.txt", crate / ".zelvane/recording.lock");
  EXPECT_TRUE(work.open_file("recording.lock", O_RDWR | O_CREAT));
  EXPECT_EQ(testing::read_file(crate / "kept.txt"), "kept\n");
}

// A tree removed from the folder goes from the folder that was opened, whatever is swapped in
// after, and a link inside it is removed itself, never what it leads to.
TEST(CrateFolder, RemovesATreeOnlyFromTheOpenedFolder) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path() / "crate";
  const fs::path outside = scratch.path() / "outside";
  write_file(crate / ".zelvane/coverage/python-1.json", "{}");
  write_file(crate / ".zelvane/coverage/deep/python-2.json", "{}");
  write_file(outside / "coverage/kept.json", "kept\n");
  fs::create_directory_symlink(outside / "coverage", crate / ".zelvane/coverage/deep/linked");

  const CrateFolder work(crate, ".zelvane");
  fs::rename(crate / ".zelvane", crate / "moved");
  fs::create_directory_symlink(outside, crate / ".zelvane");
  EXPECT_TRUE(work.remove_tree("coverage"));
  EXPECT_FALSE(fs::exists(crate / "moved/coverage"));
  EXPECT_EQ(testing::read_file(outside / "coverage/kept.json"), "kept\n");
  EXPECT_FALSE(work.remove_tree("coverage"));
  EXPECT_FALSE(work.remove_file("never"));
}

}  // namespace
}  // namespace zelvane::paths
