// Running readers on a large-stack thread: the work runs off the caller's thread with the stack
// it needs, what it throws comes back, and the thread kept for the caller serves call after
// call, nested calls and callers of their own.
#include "obligations/big_stack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/parallel.h"

namespace zelvane::obligations {
namespace {

// Recursion that takes about `depth` KiB of stack.
std::size_t descend(std::size_t depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == 0) return frame[0];
  return descend(depth - 1) + frame[0] * 0 + 1;
}

TEST(BigStack, WorkRunsOffTheCallerWithTheStackItNeeds) {
  std::thread::id caller = std::this_thread::get_id();
  std::thread::id ran_on = run_on_big_stack(1, [] { return std::this_thread::get_id(); });
  EXPECT_NE(ran_on, caller);
  // A short text, then a longer one whose reading goes deeper than a default thread's 8 MiB
  // (about 20 MiB of frames in a stack of 32 MiB).
  EXPECT_EQ(run_on_big_stack(1, [] { return descend(16); }), 16u);
  EXPECT_EQ(run_on_big_stack(2048, [] { return descend(20 * 1024); }), 20u * 1024);
}

TEST(BigStack, FailuresComeBackAndTheThreadServesOn) {
  EXPECT_THROW(run_on_big_stack_void(10, [] { throw std::runtime_error("reader failed"); }),
               std::runtime_error);
  EXPECT_EQ(run_on_big_stack(10, [] { return std::string("next"); }), "next");
  // A reader that runs another on a large stack, and callers on threads of their own.
  EXPECT_EQ(run_on_big_stack(10, [] { return run_on_big_stack(10, [] { return 7; }) + 1; }), 8);
  std::vector<int> results(4);
  {
    std::vector<std::jthread> callers;
    for (int i = 0; i < 4; ++i)
      callers.emplace_back([&results, i] {
        for (int k = 0; k < 50; ++k)
          results[i] += run_on_big_stack(100, [k] { return k; });
      });
  }
  EXPECT_EQ(results, (std::vector<int>{1225, 1225, 1225, 1225}));
}

// Recurses `depth` times with a frame of about 1 KiB each.
std::size_t deep(std::size_t depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == 0) return frame[0];
  return deep(depth - 1) + frame[0] % 2;
}

TEST(BigStack, WorkNeedingMoreThanTheDefaultStackRunsAgainAndAgainOnOneThread) {
  // About 34 MiB of frames: more than a thread starts with, within what a 4 KiB text gets.
  for (int round = 0; round < 3; ++round)
    EXPECT_GE(run_on_big_stack(4096, [] { return deep(32 * 1024); }), 0u);
}

TEST(BigStack, RethrowsAndKeepsServingAfterAFailure) {
  EXPECT_THROW(run_on_big_stack_void(10, [] { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_EQ(run_on_big_stack(10, [] { return std::string("after"); }), "after");
}

TEST(BigStack, WorkMayRunBigStackWorkItselfAndFromManyThreads) {
  // Nested use must not wait on the thread it runs on; threads of their own must not share one.
  std::vector<int> results(8, 0);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
      threads.emplace_back([&results, t] {
        for (int i = 0; i < 50; ++i)
          results[t] += run_on_big_stack(
              10, [&] { return run_on_big_stack(10, [&] { return static_cast<int>(t); }); });
      });
  }
  for (std::size_t t = 0; t < results.size(); ++t)
    EXPECT_EQ(results[t], static_cast<int>(t) * 50);
}

TEST(BigStack, AHelperOfTheParallelLoopRunsTheWorkItselfHoweverDeep) {
  // The loop's helpers start with stack enough for any text, so work handed out from one stays
  // on it; the caller's own pieces still go to a thread of their own.
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> stayed = 0, handed = 0, wrong = 0;
  for_each_index(
      32, {.threads = 4, .byte_budget = 1000}, [](std::size_t) { return 1; },
      [&](std::size_t) {
        const std::thread::id here = std::this_thread::get_id();
        const std::thread::id ran_on = run_on_big_stack(4096, [] {
          deep(32 * 1024);
          return std::this_thread::get_id();
        });
        if (here == caller) {
          ++(ran_on == here ? wrong : handed);
        } else {
          ++(ran_on == here ? stayed : wrong);
        }
      });
  EXPECT_GT(stayed, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(stayed + handed, 32);
}

}  // namespace
}  // namespace zelvane::obligations
