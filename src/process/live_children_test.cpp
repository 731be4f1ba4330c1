#include "process/live_children.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "process/process.h"
#include "support/processes.h"
#include "support/run_binary.h"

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

TEST(LiveChildrenDeathTest, AnInterruptEndsEveryTreeAndExitsWith130) {
  expect_signal_ends_every_tree(SIGINT, 130);
}

TEST(LiveChildrenDeathTest, ATerminationEndsEveryTreeAndExitsWith143) {
  expect_signal_ends_every_tree(SIGTERM, 143);
}

}  // namespace
}  // namespace zelvane::process
