/*
 * Checks for_each_index through what a caller can observe: which indices ran, on which threads,
 * how many pieces overlapped and which exception came back. Where pieces may run at the same time,
 * what they share is atomic, guarded by a mutex or split into one slot per writer, and the plain
 * reads follow once the call has returned. Short sleeps inside the work keep pieces overlapping,
 * so that helpers get a share before the calling thread has run everything.
 */
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zelvane {
namespace {

TEST(ForEachIndex, RunsEveryIndexOnceWhateverTheThreads) {
  // 0 and 1 stay on the calling thread; with 64 threads at one byte a piece, the budget of 100
  // never holds a piece back.
  for (unsigned threads : {0u, 1u, 2u, 8u, 64u}) {
    std::vector<std::atomic<int>> runs(1000);
    for_each_index(
        runs.size(), {.threads = threads, .byte_budget = 100}, [](std::size_t) { return 1; },
        [&](std::size_t i) { ++runs[i]; });
    for (const std::atomic<int>& count : runs)
      ASSERT_EQ(count, 1) << threads << " threads";
  }
}

TEST(ForEachIndex, OneThreadRunsInOrderOnTheCallingThread) {
  std::vector<std::size_t> order;
  const std::thread::id caller = std::this_thread::get_id();
  for_each_index(
      5, {.threads = 1, .byte_budget = 0}, [](std::size_t) { return 1000; },
      [&](std::size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        order.push_back(i);
      });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

TEST(ForEachIndex, BytesInFlightStayWithinTheBudgetAndALargePieceRunsAlone) {
  // Sizes: mostly 10 bytes, every seventh piece 500 (over the budget of 100 on its own).
  auto size = [](std::size_t i) -> std::uint64_t { return i % 7 == 3 ? 500 : 10; };
  std::mutex lock;
  std::uint64_t in_flight = 0;
  std::size_t running = 0;
  bool over = false;
  bool large_not_alone = false;
  std::atomic<std::size_t> peak_running = 0;
  for_each_index(200, {.threads = 8, .byte_budget = 100}, size, [&](std::size_t i) {
    {
      std::lock_guard guard(lock);
      in_flight += size(i);
      ++running;
      if (size(i) > 100 && running > 1) large_not_alone = true;
      // A small piece that starts beside a large one is caught here: 500 + 10 = 510 passes 100.
      if (size(i) <= 100 && in_flight > 100) over = true;
      if (running > peak_running) peak_running = running;
    }
    // Sleeping outside the lock lets other pieces enter meanwhile; the check that peak_running
    // passes 1 relies on it.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::lock_guard guard(lock);
    in_flight -= size(i);
    --running;
  });
  EXPECT_FALSE(over);
  EXPECT_FALSE(large_not_alone);
  EXPECT_GT(peak_running, 1u);
}

TEST(ForEachIndex, RethrowsTheLowestFailedIndexAndStartsNoMore) {
  std::atomic<std::size_t> started = 0;
  try {
    for_each_index(
        10000, {.threads = 4, .byte_budget = 1000}, [](std::size_t) { return 1; },
        [&](std::size_t i) {
          ++started;
          // Three neighbours can fail while in flight together. Indices start in ascending order,
          // so 40 has started before 41 or 42 can throw, and its exception must win even when
          // theirs comes first.
          if (i == 40 || i == 41 || i == 42) throw std::runtime_error(std::to_string(i));
          // Later pieces take a while, so the failure is seen long before they could all run.
          if (i > 42) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "40");
  }
  EXPECT_LT(started, 10000u);
}

// The threads of this process, as the system counts them.
int process_threads() {
  // Linux gives the count on a line that starts with "Threads:"; the label is eight characters
  // long, and stoi skips the blanks after it. The result is -1 when no such line can be read.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  return -1;
}

TEST(ForEachIndex, CallsFromInsideWorkFindHelpersAndNeverWaitOnBusyOnes) {
  // Every piece of an outer call runs an inner call: an inner call that only waited for helpers,
  // all busy with the outer call, would hang here.
  std::vector<std::atomic<int>> runs(16 * 64);
  for_each_index(
      16, {.threads = 8, .byte_budget = 100}, [](std::size_t) { return 1; },
      [&](std::size_t outer) {
        for_each_index(
            64, {.threads = 4, .byte_budget = 100}, [](std::size_t) { return 1; },
            [&](std::size_t inner) { ++runs[outer * 64 + inner]; });
      });
  for (const std::atomic<int>& count : runs)
    ASSERT_EQ(count, 1);
}

TEST(ForEachIndex, HelpersAreKeptForTheNextCallAndRunOffTheCaller) {
  const std::thread::id caller = std::this_thread::get_id();
  auto run = [&] {
    std::mutex lock;
    std::set<std::thread::id> ran_on;
    for_each_index(
        64, {.threads = 4, .byte_budget = 100}, [](std::size_t) { return 1; },
        [&](std::size_t) {
          // Without the pause the caller could finish all 64 pieces before a helper wakes, leaving
          // a single id in the set.
          std::this_thread::sleep_for(std::chrono::microseconds(500));
          std::lock_guard guard(lock);
          ran_on.insert(std::this_thread::get_id());
        });
    return ran_on;
  };
  const std::set<std::thread::id> first = run();
  EXPECT_GT(first.size(), 1u);
  EXPECT_TRUE(first.contains(caller));
  // Counted after the first run, when the helpers exist; five more runs of the same width must not
  // add a thread.
  const int threads = process_threads();
  for (int round = 0; round < 5; ++round)
    run();
  EXPECT_EQ(process_threads(), threads);
}

TEST(ForEachIndex, HelpersTakeUpACallRightAfterTheLastOrLongAfterIt) {
  // Right after a call the helpers are still awake; long after it they sleep and must be woken.
  // Either way the work is shared, and every index runs once.
  for (const auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(20)}) {
    SCOPED_TRACE(pause.count());
    for_each_index(
        8, {.threads = 4, .byte_budget = 0}, [](std::size_t) { return 0; }, [](std::size_t) {});
    std::this_thread::sleep_for(pause);
    std::mutex lock;
    std::set<std::thread::id> ran_on;
    std::vector<std::atomic<int>> runs(64);
    for_each_index(
        runs.size(), {.threads = 4, .byte_budget = 0}, [](std::size_t) { return 0; },
        [&](std::size_t i) {
          ++runs[i];
          std::this_thread::sleep_for(std::chrono::microseconds(500));
          std::lock_guard guard(lock);
          ran_on.insert(std::this_thread::get_id());
        });
    EXPECT_GT(ran_on.size(), 1u);
    for (const std::atomic<int>& count : runs)
      ASSERT_EQ(count, 1);
  }
}

TEST(ForEachIndex, CallsFromThreadsOfTheirOwnRunSideBySide) {
  // Several callers at once each get every index run once and their own failures back.
  std::vector<std::vector<std::atomic<int>>> runs;
  for (int t = 0; t < 6; ++t)
    runs.emplace_back(300);
  std::vector<std::string> failures(6);
  {
    // The jthreads join as this vector leaves the block, so all callers have ended before the
    // results are read.
    std::vector<std::jthread> callers;
    for (std::size_t t = 0; t < runs.size(); ++t)
      callers.emplace_back([&, t] {
        // An exception leaving a thread's function would end the process, so each caller catches
        // its own and keeps the message.
        try {
          for_each_index(
              300, {.threads = 5, .byte_budget = 10}, [](std::size_t) { return 1; },
              [&](std::size_t i) {
                ++runs[t][i];
                // Only odd callers fail, each at an index of its own: caller 3 throws "103", so a
                // failure handed to the wrong caller shows.
                if (t % 2 == 1 && i == 100 + t) throw std::runtime_error(std::to_string(i));
              });
        } catch (const std::runtime_error& e) {
          failures[t] = e.what();
        }
      });
  }
  for (std::size_t t = 0; t < runs.size(); ++t) {
    EXPECT_EQ(failures[t], t % 2 == 1 ? std::to_string(100 + t) : "") << t;
    // A failed call starts no further index, so full counts are due only from the even callers.
    if (t % 2 == 0) {
      for (const std::atomic<int>& count : runs[t])
        ASSERT_EQ(count, 1) << t;
    }
  }
}

}  // namespace
}  // namespace zelvane
