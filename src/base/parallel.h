// Running one piece of work per index on several threads, with a bound on the bytes the pieces
// in flight hold, so that many small files run side by side and one large file runs alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zelvane {

/// How `for_each_index` spreads its work.
struct ParallelLimits {
  /// The threads that run work, the calling thread among them; 0 and 1 both run everything on
  /// the calling thread, in index order.
  unsigned threads = 1;
  /// The most bytes the pieces in flight may hold together. A piece whose bytes alone pass the
  /// bound still runs, once nothing else is in flight.
  std::uint64_t byte_budget = 0;
};

/// The threads `for_each_index` should use on this machine: one per core this process may run
/// on, at least one.
unsigned machine_threads();

/// Calls `work(i)` once for every i in [0, count). Indices start in ascending order; a piece
/// waits to start while the bytes in flight plus `bytes(i)` would pass the budget. Once a piece
/// throws, no further index starts; after every running piece has ended, the exception of the
/// lowest failed index is rethrown, as a run in index order would have thrown it. `bytes` is
/// asked once per index, under a lock, and must not throw. The calling thread runs pieces too;
/// the others run on helper threads that the process keeps from one call to the next, each
/// started with 1 GiB of stack address space (backed only where it is used), so a call made
/// from a piece's work finds helpers as well and pieces may recurse deeply.
void for_each_index(std::size_t count, const ParallelLimits& limits,
                    const std::function<std::uint64_t(std::size_t)>& bytes,
                    const std::function<void(std::size_t)>& work);

}  // namespace zelvane
