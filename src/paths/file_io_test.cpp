/*
 * Runs the stamped copy, the scratch writes and the unchanged-skipping write on real files in a
 * scratch folder. Besides the content, the tests check what a reader of the file would not notice:
 * the modification time, the inode, links left unfollowed and temporaries cleaned up. Failures are
 * provoked with missing folders, a throwing producer and a folder in the destination's place.
 */
#include "paths/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/error.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::paths {
namespace {

namespace fs = std::filesystem;

TEST(FileIo, CopyFileStampedInstallsWithTheGivenTime) {
  testing::ScratchDir scratch;
  const fs::path source = scratch.path() / "build" / "libx.so";
  const fs::path destination = scratch.path() / "lib.so";
  testing::write_file(source, "new");
  testing::write_file(destination, "old");

  // A time well in the past cannot be mistaken for that of the copy itself, and the nanoseconds
  // show that the fraction is kept too.
  copy_file_stamped(source, destination, FileTime{1700000000, 123456789});

  EXPECT_EQ(testing::read_file(destination), "new");
  struct stat info {};
  ASSERT_EQ(::stat(destination.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1700000000);
  EXPECT_EQ(info.st_mtim.tv_nsec, 123456789);
  // The temporary "lib.tmp-<pid>" is gone after the rename.
  EXPECT_FALSE(fs::exists(scratch.path() / ("lib.tmp-" + std::to_string(::getpid()))));
  // Counting the entries finds a leftover under whatever name, not just the one expected above.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch.path()))
    ++entries;
  EXPECT_EQ(entries, 2U);  // build/ and lib.so
}

TEST(FileIo, ScratchAndUnchangedWritesReplaceOnlyWhatDiffers) {
  testing::ScratchDir scratch;
  const fs::path file = scratch.path() / "inputs.json";
  // A link in its place is replaced, not written through.
  testing::write_file(scratch.path() / "elsewhere", "keep");
  fs::create_symlink(scratch.path() / "elsewhere", file);
  // The first write replaces the link, the second the regular file the first one left.
  write_scratch_file(file, "[1]");
  write_scratch_file(file, "[1,2]");
  EXPECT_EQ(testing::read_file(file), "[1,2]");
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(testing::read_file(scratch.path() / "elsewhere"), "keep");
  // The temporary cannot be created, because the folder `none` does not exist.
  EXPECT_THROW(write_scratch_file(scratch.path() / "none" / "x", "y"), Error);
  // Written in pieces, it holds them in order; a piece that fails leaves the file as it was.
  write_scratch_file_pieces(file, [](const ScratchSink& put) {
    put("[1,");
    // An empty piece adds nothing and does not end the content.
    put("");
    put("2,3]");
  });
  EXPECT_EQ(testing::read_file(file), "[1,2,3]");
  EXPECT_THROW(write_scratch_file_pieces(file,
                                         [](const ScratchSink& put) {
                                           // These bytes reach the temporary before the failure,
                                           // so the file keeps its content only because the rename
                                           // is never reached.
                                           put("[9");
                                           bail("no more pieces");
                                         }),
               Error);
  EXPECT_EQ(testing::read_file(file), "[1,2,3]");

  const fs::path driver = scratch.path() / "driver.mjs";
  write_file_if_changed(driver, "text");
  struct stat first {};
  ASSERT_EQ(::stat(driver.c_str(), &first), 0);
  write_file_if_changed(driver, "text");
  struct stat same {};
  ASSERT_EQ(::stat(driver.c_str(), &same), 0);
  // A write through a renamed temporary would have put another inode here, so an equal one shows
  // that the second call wrote nothing.
  EXPECT_EQ(same.st_ino, first.st_ino);
  write_file_if_changed(driver, "other");
  EXPECT_EQ(testing::read_file(driver), "other");

  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch.path()))
    ++entries;
  // The three are elsewhere, inputs.json and driver.mjs.
  EXPECT_EQ(entries, 3U);  // no temporary left behind
}

TEST(FileIo, CopyFileStampedReportsWhatFailed) {
  testing::ScratchDir scratch;
  const fs::path missing = scratch.path() / "missing.so";
  try {
    copy_file_stamped(missing, scratch.path() / "lib.so", FileTime{});
    FAIL() << "expected an error";
  } catch (const Error& e) {
    // The front message is the added context, and it names the source, not the temporary or the
    // destination.
    EXPECT_EQ(e.messages().front(), "copying " + missing.string());
  }
  EXPECT_FALSE(fs::exists(scratch.path() / ("lib.tmp-" + std::to_string(::getpid()))));

  // A folder in the destination's place cannot be replaced by a file.
  const fs::path source = scratch.path() / "libx.so";
  testing::write_file(source, "x");
  const fs::path destination = scratch.path() / "taken";
  // The copy to the temporary succeeds here, so the error comes from the rename and names the
  // destination.
  fs::create_directories(destination / "inside");
  try {
    copy_file_stamped(source, destination, FileTime{});
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.messages().front(), "replacing " + destination.string());
  }
}

}  // namespace
}  // namespace zelvane::paths
