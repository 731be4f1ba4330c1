/*
 * Exercises the shared target folder in real scratch folders: where it lies, what forgetting a
 * package removes, and which crate gets to own a name. The Registration tests write small crates
 * under one root, register them with shared_target_dir against a common target folder, and judge
 * the outcome by the answer, by the text of owners.json and by planted build state. Order matters
 * within these tests, since a call sees the owners file left by the one before.
 */
#include "cache/shared_target.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/error.h"
#include "json/json.h"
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

  // An empty value counts as not set, so the search goes on to the base folders; LOCALAPPDATA is
  // missing here and HOME wins over USERPROFILE.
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
  // The first five go and the last five stay: `calc-0a1B` shows that hex digits of either case
  // match, `calc-xyz` has no hex digits after the dash, `calc-` has nothing there at all, and
  // `deps` is not a state folder.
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
  // The dots and slashes make this name not plain, so the call returns before it looks at a
  // folder; the empty name below ends the same way.
  forget_package_fingerprints(target, "../../precious");
  forget_package_fingerprints(target, "");
  EXPECT_TRUE(fs::exists(scratch_.path() / "precious/file"));
  forget_package_fingerprints(scratch_.path() / "missing", "calc");  // never fails
}

class Registration : public SharedTargetTest {
 protected:
  fs::path make_crate(const std::string& name, const std::string& package,
                      const std::string& extra = "") {
    const fs::path crate = root_ / name;
    write_file(crate / "Cargo.toml", "[package]\nname = \"" + package + "\"\n" + extra);
    return crate;
  }
  std::string owners() const { return testing::read_file(target_ / "owners.json"); }

  // Canonical, because shared_target_dir stores canonical folders and the tests compare them as
  // text. target_ is built from root_ and so must stay declared after it.
  fs::path root_ = fs::canonical(scratch_.path());
  fs::path target_ = root_ / "shared";
};

TEST_F(Registration, ACrateWithoutManifestBuildsAlone) {
  fs::create_directories(root_ / "bare");
  const SharedTarget answer = shared_target_dir(target_, root_ / "bare");
  EXPECT_EQ(answer.path, root_ / "bare/target");
  EXPECT_FALSE(answer.shared);
  EXPECT_FALSE(fs::exists(target_ / "owners.json"));
  try {
    shared_target_dir(target_, "");
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "cannot make an empty path absolute");
  }
}

TEST_F(Registration, APackageOwnsItsNamesInTheOwnersFile) {
  const fs::path crate = make_crate("unit", "my-unit");
  const SharedTarget answer = shared_target_dir(target_, crate);
  EXPECT_EQ(answer.path, target_);
  EXPECT_TRUE(answer.shared);
  const std::string folder = crate.string();
  // One package makes two entries, the name as written and with `_` for `-`; they sort by bytes,
  // `-` (0x2D) before `_` (0x5F).
  EXPECT_EQ(owners(),
            "{\n  \"my-unit\": \"" + folder + "\",\n  \"my_unit\": \"" + folder + "\"\n}");
  EXPECT_TRUE(fs::exists(target_ / "owners.lock"));
  // Registering again from a relative spelling finds the same owner.
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  EXPECT_TRUE(shared_target_dir(target_, "unit/.").shared);
  fs::current_path(before);
}

TEST_F(Registration, ConcurrentRegistrationsLoseNoOwner) {
  std::vector<fs::path> crates;
  for (int i = 0; i < 8; ++i)
    crates.push_back(make_crate(fmt::format("c{}", i), fmt::format("p{}", i)));
  std::vector<std::thread> threads;
  for (const fs::path& crate : crates) {
    // Eight threads make five calls each, 40 rewrites of one owners file. Without the lock, two
    // calls could read the same old map and the later write would drop the other's name.
    threads.emplace_back([&, crate] {
      for (int round = 0; round < 5; ++round)
        EXPECT_TRUE(shared_target_dir(target_, crate).shared);
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  const json::Value owners = json::parse(testing::read_file(target_ / "owners.json"));
  EXPECT_EQ(owners.as_object().size(), 8u);
}

TEST_F(Registration, ANameChangesHandsOnlyWhenItsOwnerLetsGo) {
  const fs::path first = make_crate("first", "calc");
  const fs::path second = make_crate("second", "calc");
  EXPECT_TRUE(shared_target_dir(target_, first).shared);
  // Planted after the first registration, because taking a free name clears its state.
  write_file(target_ / "debug/.fingerprint/calc-0f/x");
  const SharedTarget refused = shared_target_dir(target_, second);
  EXPECT_FALSE(refused.shared);
  EXPECT_EQ(refused.path, second / "target");
  EXPECT_TRUE(shared_target_dir(target_, first).shared);
  EXPECT_TRUE(fs::exists(target_ / "debug/.fingerprint/calc-0f")) << "the owner's state stays";

  // With the manifest gone the entry of `first` is pruned, which frees the name and makes `second`
  // a new owner.
  fs::remove_all(first);
  EXPECT_TRUE(shared_target_dir(target_, second).shared);
  EXPECT_FALSE(fs::exists(target_ / "debug/.fingerprint/calc-0f")) << "the old state is forgotten";
  EXPECT_EQ(owners(), "{\n  \"calc\": \"" + second.string() + "\"\n}");
}

TEST_F(Registration, OwnersWhoseManifestCannotBeReadKeepTheirNames) {
  const fs::path first = make_crate("first", "calc");
  const fs::path second = make_crate("second", "calc");
  EXPECT_TRUE(shared_target_dir(target_, first).shared);
  // The broken table header leaves no readable name, but the file is still there, so the claim
  // holds.
  write_file(first / "Cargo.toml", "[package\n");
  EXPECT_FALSE(shared_target_dir(target_, second).shared);
  // A crate that no longer declares the name lets it go.
  write_file(first / "Cargo.toml", "[package]\nname = \"renamed\"\n");
  EXPECT_TRUE(shared_target_dir(target_, second).shared);
}

TEST_F(Registration, ADamagedOwnersFileReadsAsEmpty) {
  write_file(target_ / "owners.json", "not json");
  const fs::path crate = make_crate("unit", "calc");
  EXPECT_TRUE(shared_target_dir(target_, crate).shared);
  EXPECT_EQ(owners(), "{\n  \"calc\": \"" + crate.string() + "\"\n}");
  // Valid JSON this time, but the number where a folder belongs makes the whole map read as empty.
  write_file(target_ / "owners.json", R"({"calc": 5})");
  EXPECT_TRUE(shared_target_dir(target_, crate).shared);
  EXPECT_EQ(owners(), "{\n  \"calc\": \"" + crate.string() + "\"\n}");
}

TEST_F(Registration, AnInnerPathDependencyBuildsAlone) {
  fs::create_directories(root_ / "unit/helper");
  const fs::path crate =
      make_crate("unit", "calc", "[dependencies]\nhelper = { path = \"helper\" }\n");
  // The package name is valid, so it is the dependency path inside the crate that sends it to its
  // own target, before any owners file is written.
  const SharedTarget answer = shared_target_dir(target_, crate);
  EXPECT_FALSE(answer.shared);
  EXPECT_FALSE(fs::exists(target_ / "owners.json"));
}

TEST_F(Registration, AnOwnersFileThatIsAFolderIsAnError) {
  // Reading a folder fails with EISDIR, not ENOENT, so it is not taken for a missing file and the
  // error is passed on.
  fs::create_directories(target_ / "owners.json");
  const fs::path crate = make_crate("unit", "calc");
  try {
    shared_target_dir(target_, crate);
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "Is a directory (os error 21)");
  }
}

}  // namespace
}  // namespace zelvane::cache
