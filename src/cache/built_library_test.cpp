/*
 * Checks the choice of file names, a single install and the whole copy step, using small text
 * files in scratch folders in place of real libraries. The install tests look at content, date,
 * error text and leftover temporary files. The last test writes a Cargo.toml for each crate kind
 * and compares what arrives in the crate's `target/release`.
 */
#include "cache/built_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/error.h"
#include "base/stamp.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::cache {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
using Names = std::vector<std::string>;
using Kinds = std::optional<std::vector<std::string>>;

// The order of the names is checked as well as the set. An empty list of kinds is not the same as
// no list: the first gives no names, the second gives all six.
TEST(LibraryFileNames, ByCrateKinds) {
  const Names all = {"libm.so", "libm.dylib", "m.dll", "m.dll.lib", "libm.a", "m.lib"};
  EXPECT_EQ(library_file_names(std::nullopt, "m"), all);
  EXPECT_EQ(library_file_names(Kinds({"cdylib", "staticlib"}), "m"), all);
  EXPECT_EQ(library_file_names(Kinds({"cdylib"}), "m"),
            (Names{"libm.so", "libm.dylib", "m.dll", "m.dll.lib"}));
  EXPECT_EQ(library_file_names(Kinds({"rlib", "dylib"}), "m"),
            (Names{"libm.so", "libm.dylib", "m.dll", "m.dll.lib"}));
  EXPECT_EQ(library_file_names(Kinds({"staticlib"}), "m"), (Names{"libm.a", "m.lib"}));
  EXPECT_TRUE(library_file_names(Kinds({"lib"}), "m").empty());
  EXPECT_TRUE(library_file_names(Kinds({"rlib"}), "m").empty());
  EXPECT_TRUE(library_file_names(Kinds(std::vector<std::string>{}), "m").empty());
}

TEST(InstallBuiltLibrary, CopiesThroughATemporaryFileAndDatesTheCopy) {
  const testing::ScratchDir scratch;
  const fs::path crate = scratch.path() / "crate";
  write_file(scratch.path() / "shared/libm.so", "new");
  write_file(crate / "target/release/libm.so", "old");
  // An hour ahead, so the date a plain copy would get cannot pass for the stamp.
  const auto stamp = std::chrono::system_clock::now() + std::chrono::hours(1);
  install_built_library(scratch.path() / "shared/libm.so", crate / "target/release/libm.so", crate,
                        stamp);
  EXPECT_EQ(testing::read_file(crate / "target/release/libm.so"), "new");
  EXPECT_FALSE(fs::exists(crate / ("target/release/libm.tmp-" + std::to_string(::getpid()))));
  const auto modified = file_mtime(crate / "target/release/libm.so")->modified;
  // The tolerance allows for a file system that stores times more coarsely than the clock.
  EXPECT_LT(std::chrono::abs(*modified - stamp), std::chrono::seconds(1));

  // A Cargo.lock younger than the stamp dates the copy instead.
  write_file(crate / "Cargo.lock");
  // The lock's time is read back from the disk and the stamp set two hours before it, so the lock
  // has to win. Both sides are then file times and can be compared exactly.
  const auto lock_time = *file_mtime(crate / "Cargo.lock")->modified;
  install_built_library(scratch.path() / "shared/libm.so", crate / "target/release/libm.so", crate,
                        lock_time - std::chrono::hours(2));
  EXPECT_EQ(*file_mtime(crate / "target/release/libm.so")->modified, lock_time);
}

// The first failure comes from the copy, which names the source, the second from the rename, which
// names the destination.
TEST(InstallBuiltLibrary, NamesTheFileThatFailed) {
  const testing::ScratchDir scratch;
  const fs::path missing = scratch.path() / "missing.so";
  try {
    install_built_library(missing, scratch.path() / "out.so", scratch.path(), {});
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(),
              "copying " + missing.string() + ": No such file or directory (os error 2)");
  }
  write_file(scratch.path() / "lib.so", "x");
  // A file cannot be renamed over a folder, so here the copy succeeds and only the last step
  // fails.
  fs::create_directories(scratch.path() / "dest.so/occupied");
  try {
    install_built_library(scratch.path() / "lib.so", scratch.path() / "dest.so", scratch.path(),
                          {});
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.outermost(), "installing " + (scratch.path() / "dest.so").string());
  }
  // `dest.so` gives the temporary name `dest.tmp-<pid>`, which the failed rename must have cleaned
  // up.
  EXPECT_FALSE(fs::exists(scratch.path() / ("dest.tmp-" + std::to_string(::getpid()))));
}

TEST(CrateReleaseDir, CopiesTheLibraryFilesOfTheCrateKinds) {
  const testing::ScratchDir scratch;
  const fs::path crate = scratch.path() / "crate";
  const fs::path release = scratch.path() / "shared/release";
  // With `cdylib` as the only kind, `libmy_unit.a` must stay behind because of its kind and
  // `libother.so` because of its name.
  for (const char* file :
       {"libmy_unit.so", "my_unit.dll", "my_unit.dll.lib", "libmy_unit.a", "libother.so"}) {
    write_file(release / file, file);
  }
  write_file(crate / "Cargo.toml",
             "[package]\nname = \"my-unit\"\n[lib]\ncrate-type = [\"cdylib\"]\n");
  const SharedTarget shared{scratch.path() / "shared", true};
  const auto now = std::chrono::system_clock::now();
  EXPECT_EQ(crate_release_dir(shared, crate, "my_unit", release, now), crate / "target/release");
  std::vector<std::string> copied;
  for (const auto& entry : fs::directory_iterator(crate / "target/release")) {
    copied.push_back(entry.path().filename().string());
  }
  // A directory iterator gives its entries in no fixed order.
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, (Names{"libmy_unit.so", "my_unit.dll", "my_unit.dll.lib"}));

  // Removes the copies of the first part, which would otherwise still be there for the emptiness
  // check.
  fs::remove_all(crate / "target");
  write_file(crate / "Cargo.toml",
             "[package]\nname = \"my-unit\"\n[lib]\ncrate-type = [\"rlib\"]\n");
  crate_release_dir(shared, crate, "my_unit", release, now);
  // The folder has to exist even though nothing was copied, since is_empty throws for a missing
  // path.
  EXPECT_TRUE(fs::is_empty(crate / "target/release"));

  fs::remove_all(crate / "target");
  // With `shared` false the path is returned without touching the disk, so the removed `target`
  // folder must not come back.
  EXPECT_EQ(crate_release_dir({crate / "target", false}, crate, "my_unit", release, now),
            crate / "target/release");
  EXPECT_FALSE(fs::exists(crate / "target")) << "a crate's own build needs no copy";
}

}  // namespace
}  // namespace zelvane::cache
