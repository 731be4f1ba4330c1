#include "base/parallel_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace zelvane {
namespace {

// Many equal keys, so that a merge taking the wrong run first among equals shows in the tags.
std::vector<std::pair<std::string, std::size_t>> shuffled_keys(std::size_t count) {
  std::mt19937 random(static_cast<std::mt19937::result_type>(count));
  std::vector<std::pair<std::string, std::size_t>> items;
  items.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    items.emplace_back("key/" + std::to_string(random() % (count / 8 + 1)), i);
  return items;
}

TEST(StableSortSideBySide, SortsAsStableSortOnAnyThreadCount) {
  const auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  // Counts below one run, at it, between runs, and with an odd count of runs and of rounds.
  for (std::size_t count :
       {std::size_t{0}, std::size_t{1}, kFewestSortedPerRun - 1, 2 * kFewestSortedPerRun,
        5 * kFewestSortedPerRun + 3, 16 * kFewestSortedPerRun + 17}) {
    std::vector<std::pair<std::string, std::size_t>> want = shuffled_keys(count);
    std::stable_sort(want.begin(), want.end(), by_key);
    for (unsigned threads : {1u, 2u, 3u, 4u, 7u, 16u}) {
      std::vector<std::pair<std::string, std::size_t>> got = shuffled_keys(count);
      stable_sort_side_by_side(got, by_key, threads);
      ASSERT_EQ(got, want) << count << " items on " << threads << " threads";
    }
  }
}

TEST(StableSortSideBySide, SortedAndReversedInputs) {
  const std::size_t count = 6 * kFewestSortedPerRun + 1;
  std::vector<std::size_t> sorted(count);
  for (std::size_t i = 0; i < count; ++i)
    sorted[i] = i;
  std::vector<std::size_t> reversed(sorted.rbegin(), sorted.rend());
  for (std::vector<std::size_t> items : {sorted, reversed}) {
    stable_sort_side_by_side(items, std::less<>(), 5);
    EXPECT_EQ(items, sorted);
  }
}

}  // namespace
}  // namespace zelvane
