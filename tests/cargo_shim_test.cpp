// The tests' cargo builds: a crate takes its package name in the shared target folder, and one
// kept out by a name another crate holds builds in its own folder and says so.
#include "support/cargo_shim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/file_tree.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

void write_crate(const fs::path& dir) {
  write_file(dir / "Cargo.toml",
             "[package]\nname = \"twin-rs\"\nversion = \"0.1.0\"\nedition = \"2021\"\n\n"
             "[lib]\ncrate-type = [\"rlib\"]\n");
  write_file(dir / "src/lib.rs", "pub fn one() -> i64 {\n    1\n}\n");
}

TEST(CargoShim, ACrateWhoseNameIsHeldBuildsInItsOwnFolderAndSaysWhy) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  // A folder of the test's own stands for the suite's one.
  cargo.target = scratch.path() / "shared";
  cargo.options.env["CARGO_TARGET_DIR"] = cargo.target.string();
  const fs::path first = scratch.path() / "first";
  const fs::path second = scratch.path() / "second";
  write_crate(first);
  write_crate(second);

  ::testing::internal::CaptureStderr();
  const CargoBuild taken = cargo_build(cargo, first);
  const std::string taken_note = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(taken.exit_code, 0) << taken.err;
  EXPECT_EQ(taken.target, cargo.target);
  EXPECT_TRUE(fs::exists(taken.target / "release/libtwin_rs.rlib"));
  EXPECT_EQ(taken_note.find("note:"), std::string::npos) << taken_note;

  ::testing::internal::CaptureStderr();
  const CargoBuild held = cargo_build(cargo, second);
  const std::string held_note = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(held.exit_code, 0) << held.err;
  EXPECT_EQ(held.target, second / "target");
  EXPECT_TRUE(fs::exists(held.target / "release/libtwin_rs.rlib"));
  EXPECT_NE(held_note.find("holds the package name `twin-rs` in " + cargo.target.string() +
                           ", so this crate builds every dependency again in its own target "
                           "folder; tests building one package name take `lock:twin-rs` in "
                           "tests/labels.txt\n"),
            std::string::npos)
      << held_note;
}

}  // namespace
}  // namespace zelvane::testing
