#include "process/kill_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "process/process.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::process {
namespace {

TEST(KillTree, EndsTheGroupAndDescendantsThatLeftIt) {
  const testing::ScratchDir dir;
  const std::string pids = (dir.path() / "pids").native();
  // A grandchild in the group, a great-grandchild below it, and a grandchild in its own
  // session whose own child must go too.
  const std::string script = "sh -c 'sleep 100 & echo $! >> " + pids + "; wait' & echo $! >> " +
                             pids + "; setsid sh -c 'sleep 100 & echo $! >> " + pids +
                             "; echo $$ >> " + pids + "; wait' & echo $$ >> " + pids + "; wait";
  SpawnedChild spawned = spawn_checked(Command("sh").arg("-c").arg(script), Stdio::null());
  const auto started = testing::wait_for_pids(dir.path() / "pids", 5);
  ASSERT_EQ(started.size(), 5u);

  kill_tree(spawned.child.id());
  EXPECT_TRUE(testing::wait_until_gone(started));
  EXPECT_EQ(spawned.child.wait().signal(), 9);
  testing::kill_all(started);
}

// The child has ended (not yet reaped) and left a process of its group behind, which started a
// process in a session of its own: both belong to the tree and go with it.
TEST(KillTree, EndsWhatAnEndedChildLeftBehind) {
  const testing::ScratchDir dir;
  const std::string pids = (dir.path() / "pids").native();
  const std::string script = "sh -c 'setsid sleep 100 & echo $! >> " + pids + "; echo $$ >> " +
                             pids + "; wait' >/dev/null 2>&1 &";
  SpawnedChild spawned = spawn_checked(Command("sh").arg("-c").arg(script), Stdio::null());
  const auto started = testing::wait_for_pids(dir.path() / "pids", 2);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(spawned.child.wait().code(), 0);

  kill_tree(spawned.child.id());
  EXPECT_TRUE(testing::wait_until_gone(started));
  testing::kill_all(started);
}

// A child that ends leaves a process in a session of its own, which comes to this program: it is
// ended once the child is reaped, while a child still listed as started keeps running.
TEST(KillTree, EndsAdoptedProcessesAndKeepsListedChildren) {
  SpawnedChild kept = spawn_checked(Command("sleep").arg("100"), Stdio::null());
  const CapturedOutput out = run_with_capture(
      Command("sh").arg("-c").arg("setsid sleep 100 >/dev/null 2>&1 & echo $!"), kShortRunTimeout);
  const pid_t adopted = std::stoi(out.stdout);
  EXPECT_TRUE(testing::wait_until_gone({adopted}));
  EXPECT_FALSE(kept.child.try_wait());
  testing::kill_all({adopted});
}

// The list of this program's adopted processes is kept open between looks: each look reads it
// as it stands then, so a process adopted after an earlier look that found none is still ended.
TEST(KillTree, EndsProcessesAdoptedAfterEarlierLooks) {
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(run_with_capture(Command("true"), kShortRunTimeout).status.code(), 0);
    const CapturedOutput out =
        run_with_capture(Command("sh").arg("-c").arg("setsid sleep 100 >/dev/null 2>&1 & echo $!"),
                         kShortRunTimeout);
    const pid_t adopted = std::stoi(out.stdout);
    EXPECT_TRUE(testing::wait_until_gone({adopted})) << "round " << round;
    testing::kill_all({adopted});
  }
}

TEST(KillTree, IgnoresIdsThatAreNotAChildsTree) {
  kill_tree(0);
  kill_tree(1);
  kill_tree(static_cast<uint32_t>(::getpid()));
  kill_tree(0xffffffffu);
  SUCCEED() << "this process is still running";
}

}  // namespace
}  // namespace zelvane::process
