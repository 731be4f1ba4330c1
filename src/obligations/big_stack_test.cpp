#include "obligations/big_stack.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zelvane::obligations {
namespace {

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

}  // namespace
}  // namespace zelvane::obligations
