// Sorting a long vector on several threads: runs of neighbouring elements are sorted side by
// side, then merged pairwise, the merges of each round side by side.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "base/parallel.h"

namespace zelvane {

/// The fewest elements worth sorting on a thread of their own: below a few thousand, waking a
/// helper costs more than it saves.
inline constexpr std::size_t kFewestSortedPerRun = 2048;

/// Sorts `items` by `less` as std::stable_sort does (equal elements keep their order), on up to
/// `threads` threads; the result is the same for any number of threads. `T` must be default
/// constructible and movable; `less` must not throw.
template <typename T, typename Less>
void stable_sort_side_by_side(std::vector<T>& items, Less less, unsigned threads) {
  const std::size_t count = items.size();
  const std::size_t runs = std::min<std::size_t>(threads, count / kFewestSortedPerRun);
  if (runs <= 1) {
    std::stable_sort(items.begin(), items.end(), less);
    return;
  }
  const ParallelLimits limits{.threads = threads, .byte_budget = 0};
  const auto no_bytes = [](std::size_t) -> std::uint64_t { return 0; };
  std::vector<std::size_t> bounds(runs + 1);
  for (std::size_t r = 0; r <= runs; ++r)
    bounds[r] = r * count / runs;
  const auto at = [](std::vector<T>& v, std::size_t i) {
    return v.begin() + static_cast<std::ptrdiff_t>(i);
  };
  for_each_index(runs, limits, no_bytes, [&](std::size_t r) {
    std::stable_sort(at(items, bounds[r]), at(items, bounds[r + 1]), less);
  });
  // Each round merges neighbouring runs two by two into the other vector, the first run's
  // elements first among equals; a run left without a partner moves over as it is.
  std::vector<T> spare(count);
  std::vector<T>* from = &items;
  std::vector<T>* to = &spare;
  while (bounds.size() > 2) {
    // The runs are bounds.size() - 1; half of them, rounded up.
    const std::size_t pairs = bounds.size() / 2;
    for_each_index(pairs, limits, no_bytes, [&](std::size_t p) {
      const std::size_t begin = bounds[2 * p];
      const std::size_t middle = bounds[std::min(2 * p + 1, bounds.size() - 1)];
      const std::size_t end = bounds[std::min(2 * p + 2, bounds.size() - 1)];
      std::merge(std::make_move_iterator(at(*from, begin)),
                 std::make_move_iterator(at(*from, middle)),
                 std::make_move_iterator(at(*from, middle)),
                 std::make_move_iterator(at(*from, end)), at(*to, begin), less);
    });
    std::vector<std::size_t> merged;
    for (std::size_t b = 0; b < bounds.size(); b += 2)
      merged.push_back(bounds[b]);
    if (merged.back() != count) merged.push_back(count);
    bounds = std::move(merged);
    std::swap(from, to);
  }
  if (from != &items) items.swap(spare);
}

}  // namespace zelvane
