/*
 * Checks the per-thread token slot, the guards that keep child ids in a token, and the killing
 * done on cancellation. The first tests work with bare numbers as ids, while the last two start
 * real processes and so need `sleep` and `sh`.
 */
#include "process/cancel.h"

#include <gtest/gtest.h>

#include "process/process.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::process {
namespace {

TEST(Cancel, OutsideACallNothingIsCancelledOrRegistered) {
  // Holds only if tests run earlier on this thread left the slot empty.
  EXPECT_EQ(current_token(), nullptr);
  EXPECT_FALSE(current_call_cancelled());
  EXPECT_FALSE(register_child_pid(12345).registered());
}

TEST(Cancel, RegistrationsComeAndGoWithTheirGuards) {
  const auto token = std::make_shared<CancelToken>();
  const CurrentTokenScope scope(token);
  {
    // These ids need not belong to processes: the token is never cancelled, so nothing is
    // signalled.
    const ChildRegistration first = register_child_pid(4000000);
    ChildRegistration second = register_child_pid(4000001);
    const ChildRegistration again = register_child_pid(4000000);
    EXPECT_TRUE(first.registered());
    EXPECT_EQ(token->children(), (std::vector<uint32_t>{4000000, 4000001, 4000000}));
    ChildRegistration moved = std::move(second);
    EXPECT_FALSE(second.registered());
    EXPECT_EQ(token->children().size(), 3u);
  }
  // Guards go in reverse order. `again` erases both entries of 4000000, and `first` then finds
  // nothing left to remove.
  EXPECT_TRUE(token->children().empty());
  EXPECT_FALSE(current_call_cancelled());
}

TEST(Cancel, TheSlotIsPerThreadAndCarriedByCallThreads) {
  const auto token = std::make_shared<CancelToken>();
  // Starts out non-null, so that a null afterwards proves the plain thread stored its own empty
  // slot.
  std::shared_ptr<CancelToken> seen_by_plain_thread = token;
  std::shared_ptr<CancelToken> seen_by_call_thread;
  {
    const CurrentTokenScope scope(token);
    std::thread([&] { seen_by_plain_thread = current_token(); }).join();
    start_call_thread([&] { seen_by_call_thread = current_token(); }).join();
    token->cancel();
    bool cancelled_there = false;
    start_call_thread([&] { cancelled_there = current_call_cancelled(); }).join();
    EXPECT_TRUE(cancelled_there);
    EXPECT_TRUE(current_call_cancelled());
  }
  EXPECT_EQ(seen_by_plain_thread, nullptr);
  EXPECT_EQ(seen_by_call_thread, token);
  EXPECT_EQ(current_token(), nullptr);  // the scope put the empty slot back

  install_current_token(token);
  EXPECT_EQ(replace_current_token(nullptr), token);
  EXPECT_EQ(current_token(), nullptr);
}

TEST(Cancel, AChildRegisteredAfterTheCancellationIsKilledAtOnce) {
  const auto token = std::make_shared<CancelToken>();
  // No child is registered yet, so this only sets the flag. The kill below comes from the check in
  // `register_child_pid`.
  token->cancel();
  // Started outside the call, then registered with it as if the start had raced the cancel.
  const Command command = Command("sleep").arg("100");
  SpawnedChild spawned = spawn_checked(command, Stdio::null());
  {
    const CurrentTokenScope scope(token);
    const ChildRegistration late = register_child_pid(spawned.child.id());
    // Signal 9 is SIGKILL; a `sleep` left to finish would exit normally after 100 seconds.
    EXPECT_EQ(spawned.child.wait().signal(), 9);
  }
}

TEST(Cancel, CancellingKillsTheTreeOfEveryRegisteredChild) {
  const testing::ScratchDir dir;
  const auto pids = dir.path() / "pids";
  const auto token = std::make_shared<CancelToken>();
  std::vector<SpawnedChild> children;
  {
    const CurrentTokenScope scope(token);
    for (int i = 0; i < 2; ++i) {
      // Each shell records the id of its background `sleep`, not its own, and `wait` keeps the
      // shell alive as its parent.
      children.push_back(spawn_checked(
          Command("sh").arg("-c").arg("sleep 100 & echo $! >> '" + pids.native() + "'; wait"),
          Stdio::null()));
    }
  }
  // Cancelling before both ids are written could end a shell that has not started its `sleep`.
  const auto started = testing::wait_for_pids(pids, 2);
  ASSERT_EQ(started.size(), 2u);
  token->cancel();
  EXPECT_TRUE(testing::wait_until_gone(started));
  // The sleeps are gone; this checks the shells above them.
  for (auto& spawned : children)
    EXPECT_EQ(spawned.child.wait().signal(), 9);
  // Clears up sleeps that survived a failed expectation, since EXPECT lets the test go on.
  testing::kill_all(started);
}

}  // namespace
}  // namespace zelvane::process
