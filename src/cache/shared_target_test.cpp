#include "cache/shared_target.h"

#include <gtest/gtest.h>

#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::cache {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

class SharedTargetTest : public ::testing::Test {
 protected:
  testing::ScratchDir scratch_;
  testing::EnvGuard env_;
};

TEST_F(SharedTargetTest, LocationFromTheEnvironment) {
  env_.set("CARGO_TARGET_DIR", "/explicit/target");
  EXPECT_EQ(shared_target_location(), fs::path("/explicit/target"));
  env_.set("CARGO_TARGET_DIR", "relative/t");
  EXPECT_EQ(shared_target_location(), fs::current_path() / "relative/t");

  env_.set("CARGO_TARGET_DIR", "");
  env_.unset("LOCALAPPDATA");
  env_.set("HOME", "/home/me");
  env_.set("USERPROFILE", "/profile");
  EXPECT_EQ(shared_target_location(), fs::path("/home/me/zelvane/target"));
  env_.set("LOCALAPPDATA", "/local");
  EXPECT_EQ(shared_target_location(), fs::path("/local/zelvane/target"));
  env_.unset("LOCALAPPDATA");
  env_.unset("HOME");
  EXPECT_EQ(shared_target_location(), fs::path("/profile/zelvane/target"));
  env_.unset("USERPROFILE");
  env_.set("TMPDIR", scratch_.path());
  EXPECT_EQ(shared_target_location(), scratch_.path() / "zelvane/target");
}

TEST_F(SharedTargetTest, ForgettingAPackageRemovesOnlyItsState) {
  const fs::path target = scratch_.path() / "target";
  for (const char* path :
       {"debug/build/calc/out", "debug/build/calc-0a1B/x", "debug/.fingerprint/calc-ff/x",
        "release/.fingerprint/calc-12/x", "x86_64-unknown-linux-gnu/release/build/calc-9/x",
        "debug/.fingerprint/calc-xyz/x", "debug/.fingerprint/calculator-12/x",
        "debug/.fingerprint/other-12/x", "debug/build/calc-/x", "debug/deps/libcalc.rlib"}) {
    write_file(target / path);
  }
  forget_package_fingerprints(target, "calc");
  for (const char* gone :
       {"debug/build/calc", "debug/build/calc-0a1B", "debug/.fingerprint/calc-ff",
        "release/.fingerprint/calc-12", "x86_64-unknown-linux-gnu/release/build/calc-9"}) {
    EXPECT_FALSE(fs::exists(target / gone)) << gone;
  }
  for (const char* kept :
       {"debug/.fingerprint/calc-xyz", "debug/.fingerprint/calculator-12",
        "debug/.fingerprint/other-12", "debug/build/calc-", "debug/deps/libcalc.rlib"}) {
    EXPECT_TRUE(fs::exists(target / kept)) << kept;
  }
}

TEST_F(SharedTargetTest, ForgettingNeverLeavesTheStateFolders) {
  const fs::path target = scratch_.path() / "target";
  write_file(target / "debug/build/x");
  write_file(scratch_.path() / "precious/file");
  forget_package_fingerprints(target, "../../precious");
  forget_package_fingerprints(target, "");
  EXPECT_TRUE(fs::exists(scratch_.path() / "precious/file"));
  forget_package_fingerprints(scratch_.path() / "missing", "calc");  // never fails
}

}  // namespace
}  // namespace zelvane::cache
