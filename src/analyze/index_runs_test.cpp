/*
 * Checks `for_each_in_runs` through what a caller can observe: how often each index runs, on which
 * thread and in what order, and which exception comes out. Counts, thread numbers and run sizes
 * are picked to reach both the plain loop on the calling thread and the split into runs.
 */
#include "analyze/index_runs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zelvane::analyze {
namespace {

TEST(ForEachInRuns, RunsEveryIndexOnceWhateverTheCountAndThreads) {
  // Fewer indices than threads, fewer than the runs of all threads, and many more.
  for (std::size_t count :
       {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{50}, std::size_t{1001}}) {
    for (unsigned threads : {0u, 1u, 2u, 16u}) {
      // Atomic because several threads may count at once; a lost update would hide a double call.
      std::vector<std::atomic<int>> calls(count);
      // With 1001 indices on 16 threads this makes 128 runs of 7 or 8 indices; 0 and 1 threads
      // take the plain loop.
      for_each_in_runs(count, threads, [&](std::size_t i) { ++calls[i]; });
      for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(calls[i], 1) << "index " << i << " of " << count << " on " << threads;
    }
  }
}

TEST(ForEachInRuns, OneThreadRunsInOrderOnTheCallingThread) {
  std::vector<std::size_t> order;
  const std::thread::id caller = std::this_thread::get_id();
  for_each_in_runs(6, 1, [&](std::size_t i) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(i);
  });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
}

TEST(ForEachInRuns, FewerThanTwoRunsOfTheFewestStayOnTheCallingThreadInOrder) {
  struct Case {
    std::size_t count;
    std::size_t fewest;
  };
  // Count divided by fewest, rounded down, is at most 1 in each case (255 / 128 = 1, 0 / 256 = 0),
  // so 16 threads are offered but none is used and `order` needs no lock.
  const Case cases[] = {{255, 128}, {511, 256}, {3, 2}, {1, 1}, {0, 256}};
  for (const Case& c : cases) {
    std::vector<std::size_t> order;
    const std::thread::id caller = std::this_thread::get_id();
    for_each_in_runs(
        c.count, 16,
        [&](std::size_t i) {
          EXPECT_EQ(std::this_thread::get_id(), caller) << c.count << " by " << c.fewest;
          order.push_back(i);
        },
        c.fewest);
    std::vector<std::size_t> want(c.count);
    std::iota(want.begin(), want.end(), std::size_t{0});
    EXPECT_EQ(order, want) << c.count << " by " << c.fewest;
  }
}

TEST(ForEachInRuns, ThrowsWhatTheLowestFailedIndexThrew) {
  struct Case {
    std::set<std::size_t> failing;
    std::size_t want;
  };
  // Failures in one run, in far apart runs, and at both ends.
  const Case cases[] = {
      {{500}, 500}, {{7, 8}, 7}, {{900, 37, 600}, 37}, {{0, 999}, 0}, {{999}, 999}};
  for (const Case& c : cases) {
    // On 16 threads, run 1 covers 7 to 14, so index 7 ends it before 8 is called; 37, 600 and 900
    // fall in different runs and may all throw.
    for (unsigned threads : {1u, 4u, 16u}) {
      try {
        for_each_in_runs(1000, threads, [&](std::size_t i) {
          if (c.failing.contains(i)) throw std::runtime_error(std::to_string(i));
        });
        ADD_FAILURE() << "nothing thrown on " << threads << " threads";
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), std::to_string(c.want)) << threads << " threads";
      }
    }
  }
}

TEST(ForEachInRuns, ARunStopsAtItsFailureAndEarlierIndicesAllRan) {
  // Whatever ran after a failure, every index before the lowest failed one ran, once.
  std::vector<std::atomic<int>> calls(2000);
  EXPECT_THROW(for_each_in_runs(calls.size(), 8,
                                [&](std::size_t i) {
                                  ++calls[i];
                                  if (i == 1234) throw std::runtime_error("stop");
                                }),
               std::runtime_error);
  for (std::size_t i = 0; i <= 1234; ++i)
    ASSERT_EQ(calls[i], 1) << "index " << i;
  // With 64 runs, 1234 lies in the run from 1218 to 1249, whose rest is skipped; later runs may
  // already have started, so 0 and 1 are both right.
  for (std::size_t i = 1235; i < calls.size(); ++i)
    ASSERT_LE(calls[i], 1) << "index " << i;
}

}  // namespace
}  // namespace zelvane::analyze
