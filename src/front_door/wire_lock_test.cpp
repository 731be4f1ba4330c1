/*
 * Checks that the lock file's name follows from the canonical root, and that a held lock blocks a
 * second holder of the same repository but not one of another.
 */
#include "front_door/wire_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "paths/canonical.h"
#include "support/run_binary.h"

namespace zelvane::front_door {
namespace {

namespace fs = std::filesystem;

TEST(WireLock, OneFilePerRepositoryNamedByItsDigest) {
  const testing::ScratchDir scratch;
  fs::create_directories(scratch.path() / "a");
  fs::create_directories(scratch.path() / "b");
  const fs::path a = paths::canonical_path(scratch.path() / "a");
  // Every way of naming the folder gives one key once canonical.
  EXPECT_EQ(wire_lock_path(a), wire_lock_path(paths::canonical_path(scratch.path() / "b/../a")));
  EXPECT_NE(wire_lock_path(a), wire_lock_path(paths::canonical_path(scratch.path() / "b")));
  // The digest of "/" is fixed: the first 16 bytes of SHA-256("/").
  EXPECT_EQ(wire_lock_path("/"),
            fs::temp_directory_path() / "zelvane-wire-8a5edab282632443219e051e4ade2d1d.lock");
}

TEST(WireLock, SecondHolderOfOneRepositoryWaitsOthersDoNot) {
  const testing::ScratchDir scratch;
  fs::create_directories(scratch.path() / "a");
  fs::create_directories(scratch.path() / "b");
  const fs::path a = paths::canonical_path(scratch.path() / "a");
  const fs::path b = paths::canonical_path(scratch.path() / "b");
  // Held in an optional so that `reset()` can release it in the middle of the test.
  std::optional<FileLock> first(lock_wire_target(a));
  { const FileLock other_repo = lock_wire_target(b); }
  std::atomic<bool> second_holds{false};
  std::thread second([&] {
    const FileLock held = lock_wire_target(a);
    second_holds = true;
  });
  // Gives the second thread time to reach the lock. If it starts late, the flag is still false and
  // the check below passes anyway.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(second_holds);
  first.reset();
  // The thread can end only after it got the lock, so the flag is settled once it is joined.
  second.join();
  EXPECT_TRUE(second_holds);
  // A file left from an earlier holder is reused.
  EXPECT_TRUE(fs::exists(wire_lock_path(a)));
  const FileLock again = lock_wire_target(a);
}

}  // namespace
}  // namespace zelvane::front_door
