#include "process/live_children.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "process/process.h"
#include "support/processes.h"
#include "support/run_binary.h"

extern char** environ;

namespace zelvane::process {
namespace {

// Starts a tree whose pids go to `pids`, waits until they are written, then takes `signal`.
[[noreturn]] void start_tree_then_take(const std::filesystem::path& pids, int signal) {
  const std::string file = pids.native();
  std::thread runner([&] {
    run_with_capture(Command("sh").arg("-c").arg("sleep 100 & echo $! >> '" + file +
                                                 "'; setsid sleep 100 & echo $! >> '" + file +
                                                 "'; echo $$ >> '" + file + "'; wait"),
                     kShortRunTimeout);
  });
  testing::wait_for_pids(pids, 3);
  ::raise(signal);
  runner.join();  // never returns: the signal ends the program
  std::abort();
}

// The death test's child runs the test body again in a fresh process; the pids file is handed
// to it through the environment, so that both sides use the same file.
void expect_signal_ends_every_tree(int signal, int exit_code) {
  const testing::ScopedDefaultSignal deliverable(signal);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* inherited = std::getenv("ZELVANE_TEST_PIDS_FILE");
  std::optional<testing::ScratchDir> dir;
  if (!inherited) dir.emplace();
  const std::filesystem::path pids = inherited ? inherited : dir->path() / "pids";
  const testing::ScopedEnv hand_over("ZELVANE_TEST_PIDS_FILE", pids.native());
  EXPECT_EXIT(start_tree_then_take(pids, signal), ::testing::ExitedWithCode(exit_code), "");
  const auto started = testing::wait_for_pids(pids, 3, std::chrono::milliseconds(0));
  ASSERT_EQ(started.size(), 3u);
  EXPECT_TRUE(testing::wait_until_gone(started));
  testing::kill_all(started);
}

// Starts, through `start_listed_child`, a shell in a group of its own with a child of its own,
// whose pids go to `pids`, and takes `signal` while the start has not yet returned: the child
// is listed only after the signal's handling has begun.
[[noreturn]] void take_signal_while_starting(const std::filesystem::path& pids, int signal) {
  const std::string script =
      "sleep 1000 & echo $! >> '" + pids.native() + "'; echo $$ >> '" + pids.native() + "'; wait";
  start_listed_child([&] {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    // Holding none of the test's pipes, a tree left behind cannot hold up the test's end.
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    for (const int fd : {0, 1, 2})
      posix_spawn_file_actions_addopen(&streams, fd, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_addclosefrom_np(&streams, 3);
    const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "sh", &streams, &attributes, const_cast<char* const*>(argv),
                       environ) != 0)
      std::abort();
    posix_spawn_file_actions_destroy(&streams);
    posix_spawnattr_destroy(&attributes);
    testing::wait_for_pids(pids, 2);
    ::raise(signal);
    // Time for the signal's handling to reach the listed trees before this child is listed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return pid;
  });
  // The program ends on the signal once the child is listed.
  std::this_thread::sleep_for(std::chrono::seconds(100));
  std::abort();
}

TEST(LiveChildrenDeathTest, AChildStartingWhenASignalComesIsEndedWithTheOthers) {
  const testing::ScopedDefaultSignal deliverable(SIGTERM);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* inherited = std::getenv("ZELVANE_TEST_PIDS_FILE");
  std::optional<testing::ScratchDir> dir;
  if (!inherited) dir.emplace();
  const std::filesystem::path pids = inherited ? inherited : dir->path() / "pids";
  const testing::ScopedEnv hand_over("ZELVANE_TEST_PIDS_FILE", pids.native());
  EXPECT_EXIT(take_signal_while_starting(pids, SIGTERM), ::testing::ExitedWithCode(143), "");
  const auto started = testing::wait_for_pids(pids, 2, std::chrono::milliseconds(0));
  ASSERT_EQ(started.size(), 2u);
  EXPECT_TRUE(testing::wait_until_gone(started));
  testing::kill_all(started);
}

TEST(LiveChildrenDeathTest, AnInterruptEndsEveryTreeAndExitsWith130) {
  expect_signal_ends_every_tree(SIGINT, 130);
}

TEST(LiveChildrenDeathTest, ATerminationEndsEveryTreeAndExitsWith143) {
  expect_signal_ends_every_tree(SIGTERM, 143);
}

}  // namespace
}  // namespace zelvane::process
