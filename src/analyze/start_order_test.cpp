#include "analyze/start_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string_view>
#include <vector>

#include "front_end/front_end.h"

namespace zelvane::analyze {
namespace {

std::vector<std::size_t> identity(std::size_t count) {
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  return order;
}

// A file of 8 bytes, 40 of 1 byte and one more of 8 bytes.
std::vector<std::uint64_t> large_at_both_ends() {
  std::vector<std::uint64_t> sizes(42, 1);
  sizes.front() = 8;
  sizes.back() = 8;
  return sizes;
}

TEST(StartOrder, OneThreadAndFilesOfOneSizeKeepTheOrder) {
  const std::vector<std::uint64_t> mixed = {5, 9000, 1, 0, 70000, 3, 3};
  EXPECT_EQ(start_order(mixed, 0), identity(mixed.size()));
  EXPECT_EQ(start_order(mixed, 1), identity(mixed.size()));
  const std::vector<std::uint64_t> even(50, 4096);
  EXPECT_EQ(start_order(even, 16), identity(even.size()));
  EXPECT_TRUE(start_order({}, 8).empty());
}

TEST(StartOrder, ALargeFileStartsWhileTheOthersHaveEnoughLeft) {
  struct Case {
    std::vector<std::uint64_t> sizes;
    unsigned threads;
    std::vector<std::size_t> want;
  };
  const Case cases[] = {
      // The last file would run alone at the end: it moves ahead by twice the bytes the other
      // thread parses meanwhile (2 * 1 * 3).
      {{1, 1, 1, 1, 1, 1, 1, 1, 3}, 2, {0, 8, 1, 2, 3, 4, 5, 6, 7}},
      // Large enough for the whole run, it starts first; the others keep their order.
      {{2, 2, 2, 10, 2}, 4, {3, 0, 1, 2, 4}},
      // Two large files far apart stay apart: the second moves ahead, but not up to the
      // first.
      {large_at_both_ends(), 2, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                 41, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                                 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(start_order(c.sizes, c.threads), c.want);
}

TEST(StartOrder, AMinifiedScriptCostsMoreThanItsBytes) {
  struct Case {
    Language language;
    std::string_view path;
    std::uint64_t cost;
  };
  const Case cases[] = {
      {Language::Ts, "dist/lodash.min.js", 3000},
      {Language::Ts, "a.min.mjs", 3000},
      {Language::Ts, "a.min.cjs", 3000},
      {Language::Ts, "min.js", 1000},
      {Language::Ts, "lib/min.js/a.js", 1000},
      {Language::Ts, "a.min.ts", 1000},
      {Language::Ts, "a.js", 1000},
      {Language::Python, "a.min.js", 1000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(front_end::parse_cost(c.language, c.path, 1000), c.cost) << c.path;

  // Among plain files of its size, the minified one (the last) starts first.
  const std::vector<std::string_view> paths = {"a.js", "b.js", "c.js", "d.js",    "e.js",
                                               "f.js", "g.js", "h.js", "x.min.js"};
  std::vector<std::uint64_t> costs;
  for (std::string_view path : paths)
    costs.push_back(front_end::parse_cost(Language::Ts, path, 1000));
  EXPECT_EQ(start_order(costs, 4).front(), paths.size() - 1);
}

TEST(StartOrder, EveryFileStartsOnce) {
  std::vector<std::uint64_t> sizes;
  for (std::uint64_t i = 0; i < 1000; ++i)
    sizes.push_back((i * 7919) % 50000);
  std::vector<std::size_t> order = start_order(sizes, 15);
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, identity(sizes.size()));
}

}  // namespace
}  // namespace zelvane::analyze
