/*
 * Checks that the worker pool returns its slots in index order, confines a thrown error to the
 * slot of its own case, and lets its threads see the cancel token of the calling thread.
 */
#include "app_run/case_workers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/error.h"

namespace zelvane::app_record {
namespace {

TEST(CaseWorkers, ResultsComeBackInCaseOrderWithFailuresInTheirSlots) {
  // Early cases take longest, so they end last.
  auto run = [](std::size_t i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * (6 - static_cast<int>(i))));
    if (i == 2) throw Error("case 2 failed");
    return std::to_string(i);
  };
  // One worker runs the cases serially and three share the counter; with eight, at least two
  // threads find no case left and end without a run.
  for (const unsigned workers : {1u, 3u, 8u}) {
    std::vector<CaseSlot<std::string>> slots = run_case_workers<std::string>(6, workers, run);
    ASSERT_EQ(slots.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
      if (i == 2) {
        EXPECT_THROW(slots[i].get(), Error);
      } else {
        EXPECT_EQ(slots[i].get(), std::to_string(i));
      }
    }
  }
  // With no cases the first index each thread takes, 0 or more, already fails `i < count`, so the
  // lambda is not called.
  EXPECT_TRUE(run_case_workers<int>(0, 4, [](std::size_t) { return 1; }).empty());
}

TEST(CaseWorkers, WorkersCarryTheCallersCancelToken) {
  auto token = std::make_shared<process::CancelToken>();
  token->cancel();
  const process::CurrentTokenScope scope(token);
  std::vector<CaseSlot<bool>> slots =
      run_case_workers<bool>(3, 2, [](std::size_t) { return process::current_call_cancelled(); });
  for (CaseSlot<bool>& slot : slots)
    EXPECT_TRUE(slot.get());
  EXPECT_GE(case_worker_count(), 1u);
  EXPECT_LE(case_worker_count(), 8u);
}

}  // namespace
}  // namespace zelvane::app_record
