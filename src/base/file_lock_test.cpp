/*
 * Checks that a second holder waits for the first, and that a failed open names its path.
 */
#include "base/file_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/error.h"
#include "support/run_binary.h"

namespace zelvane {
namespace {

TEST(FileLock, ExcludesOtherHoldersUntilReleased) {
  const testing::ScratchDir scratch;
  const auto path = scratch.path() / "x.lock";
  std::atomic<bool> second_holds{false};
  std::optional<FileLock> first(FileLock::acquire(path));
  std::thread other([&] {
    const FileLock second = FileLock::acquire(path);
    second_holds = true;
  });
  // Gives the other thread time to reach the lock; if it is slow to start, the check below passes
  // without having tested the wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(second_holds) << "a second lock of the same file waits, also within a process";
  // Has to precede the join, because the other thread cannot end while this lock is held.
  first.reset();
  other.join();
  EXPECT_TRUE(second_holds);
}

TEST(FileLock, NamesTheFileItCannotOpen) {
  const testing::ScratchDir scratch;
  try {
    // The folder is missing, and opening creates only the file.
    FileLock::acquire(scratch.path() / "missing/x.lock");
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "opening " + (scratch.path() / "missing/x.lock").string() +
                              ": No such file or directory (os error 2)");
  }
}

}  // namespace
}  // namespace zelvane
