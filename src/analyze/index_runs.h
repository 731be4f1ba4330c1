// Running one small piece of work per index on several threads in runs of neighbouring indices:
// thousands of pieces of a few microseconds each, every one taken from `for_each_index` on its
// own, spend their time waiting for its lock instead of working.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/parallel.h"

namespace zelvane::analyze {

/// The runs each thread gets of a `for_each_in_runs` call, so that a thread whose runs turn out
/// short takes over runs the others have not started.
inline constexpr std::size_t kRunsPerThread = 8;

/// The fewest indices worth a run of their own when each piece takes a few microseconds (the
/// per-file stages after the parse): a helper still awake from the stage before takes a run up at
/// once, so a few dozen pieces already pay for it.
inline constexpr std::size_t kFewestQuickPieces = 32;

/// The fewest files (or units) whose room, or whose freeing, is worth a thread of its own beside
/// the other steps: for fewer, starting it and its memory pool costs more than the work.
inline constexpr std::size_t kFewestBeside = 2048;

/// The fewest files whose unit ids one thread works out before the files start.
inline constexpr std::size_t kIdsPerRun = 1024;

/// Calls `work(i)` once for every i in [0, count), on `threads` threads (0 and 1 both run all on
/// the calling thread, in index order). Each run is a range of neighbouring indices taken in
/// ascending order, at least `fewest_per_run` of them unless the count is smaller, and the runs
/// start in ascending order; a single run stays on the calling thread. Once `work` throws, its
/// run stops and no further run starts; after every running piece has ended, the exception of
/// the lowest failed index is rethrown, as a run in index order would have thrown it.
template <typename Work>
void for_each_in_runs(std::size_t count, unsigned threads, Work&& work,
                      std::size_t fewest_per_run = 1) {
  const std::size_t runs = std::min<std::size_t>(count / std::max<std::size_t>(1, fewest_per_run),
                                                 std::size_t{threads} * kRunsPerThread);
  if (threads <= 1 || runs <= 1) {
    for (std::size_t i = 0; i < count; ++i)
      work(i);
    return;
  }
  for_each_index(
      runs, {.threads = threads, .byte_budget = 0}, [](std::size_t) -> std::uint64_t { return 0; },
      [&](std::size_t run) {
        for (std::size_t i = run * count / runs; i < (run + 1) * count / runs; ++i)
          work(i);
      });
}

}  // namespace zelvane::analyze
