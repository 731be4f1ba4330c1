// Merging in index order pieces read side by side: every piece is merged once, in order, never two
// at a time, whatever order the readings end in; a failed merge stops the rest and comes back.
#include "obligations/in_order_merge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/parallel.h"

namespace zelvane::obligations {
namespace {

std::vector<std::size_t> all_indices(std::size_t count) {
  std::vector<std::size_t> indices(count);
  std::iota(indices.begin(), indices.end(), std::size_t{0});
  return indices;
}

TEST(InOrderMerge, MergesInIndexOrderWhateverOrderThePiecesAreReadIn) {
  constexpr std::size_t kCount = 400;
  // Read one after the other, last piece first: nothing merges until piece 0 is read, then all.
  {
    std::vector<std::size_t> merged;
    InOrderMerge merge(kCount, [&](std::size_t i) { merged.push_back(i); });
    for (std::size_t k = kCount; k-- > 1;)
      merge.read(k);
    EXPECT_TRUE(merged.empty());
    merge.read(0);
    merge.finish();
    EXPECT_EQ(merged, all_indices(kCount));
  }
  // Read side by side, each piece taking its own time, by more threads than pieces merge at once.
  for (int round = 0; round < 5; ++round) {
    std::vector<std::size_t> merged;
    std::atomic<int> merging{0};
    std::atomic<bool> overlapped{false};
    InOrderMerge merge(kCount, [&](std::size_t i) {
      if (merging.fetch_add(1) != 0) overlapped = true;
      merged.push_back(i);
      merging.fetch_sub(1);
    });
    for_each_index(
        kCount, {8, 0}, [](std::size_t) { return 0; },
        [&](std::size_t k) {
          // Later indices read faster, so that readings end out of order.
          std::this_thread::sleep_for(std::chrono::microseconds((kCount - k) % 7 * 50));
          merge.read(k);
        });
    merge.finish();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(merged, all_indices(kCount));
  }
}

TEST(InOrderMerge, AFailedMergeStopsTheMergesAfterItAndComesBack) {
  constexpr std::size_t kCount = 200;
  constexpr std::size_t kFailing = 57;
  for (unsigned threads : {1u, 8u}) {
    std::vector<std::size_t> merged;
    InOrderMerge merge(kCount, [&](std::size_t i) {
      if (i == kFailing) throw std::runtime_error("merge failed");
      merged.push_back(i);
    });
    for_each_index(
        kCount, {threads, 0}, [](std::size_t) { return 0; },
        [&](std::size_t k) { merge.read(kCount - 1 - k); });
    EXPECT_THROW(merge.finish(), std::runtime_error);
    EXPECT_EQ(merged, all_indices(kFailing)) << threads << " threads";
  }
}

}  // namespace
}  // namespace zelvane::obligations
