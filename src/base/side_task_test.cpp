/*
 * Runs small tasks and checks which thread ran them, what waiting throws and that leaving the
 * scope waits.
 */
#include "base/side_task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zelvane {
namespace {

TEST(SideTask, RunsBesideTheCallerOrHere) {
  for (bool beside : {true, false}) {
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ran_on;
    std::vector<int> filled;
    SideTask task(
        [&] {
          ran_on = std::this_thread::get_id();
          filled.assign(1000, 7);
        },
        beside);
    task.wait();
    EXPECT_EQ(filled.size(), 1000u);
    // Assumes that the system can start a thread; the fallback would run on the caller.
    EXPECT_EQ(ran_on != caller, beside);
  }
}

TEST(SideTask, WaitRethrowsWhatTheWorkThrewOnce) {
  SideTask task([] { throw std::runtime_error("no room"); });
  try {
    task.wait();
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "no room");
  }
  // The first call handed the failure over and cleared it.
  EXPECT_NO_THROW(task.wait());
}

TEST(SideTask, EndingTheScopeWaitsForTheWork) {
  std::vector<int> freed(100, 1);
  {
    // The move into `gone` empties `freed` before the thread starts, so the pushed size, 100, ends
    // up as its one element. The closing brace joins the thread, so the check below can read it.
    SideTask release([gone = std::move(freed), &freed]() mutable {
      const std::vector<int> local = std::move(gone);
      freed.push_back(static_cast<int>(local.size()));
    });
  }
  EXPECT_EQ(freed, std::vector<int>{100});
}

}  // namespace
}  // namespace zelvane
