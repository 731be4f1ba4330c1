/*
 * Pins the wave numbers and cycle groups of small graphs written as import lists, then runs a
 * chain and a ring of 200,000 units, a depth at which one call per unit could run out of stack.
 */
#include "base/waves.h"

#include <gtest/gtest.h>

namespace zelvane {
namespace {

TEST(Waves, ChainsCyclesAndEmpty) {
  EXPECT_TRUE(order_units_in_waves({}).wave.empty());
  Waves chain = order_units_in_waves({{1}, {2}, {}});
  EXPECT_EQ(chain.wave, (std::vector<std::uint64_t>{2, 1, 0}));
  EXPECT_EQ(chain.group(0), std::vector<std::size_t>{0});
  Waves cycle = order_units_in_waves({{1, 2}, {0}, {}});
  EXPECT_EQ(cycle.wave, (std::vector<std::uint64_t>{1, 1, 0}));
  // The walk enters 0 and then 1, and the group is popped from the top of the stack, hence 1
  // before 0.
  EXPECT_EQ(cycle.group(0), (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(cycle.group(1), (std::vector<std::size_t>{1, 0}));
  Waves alone = order_units_in_waves({{1}, {0}, {}, {}});
  EXPECT_EQ(alone.wave, (std::vector<std::uint64_t>{0, 0, 0, 0}));
}

TEST(Waves, LongChainsDoNotExhaustTheStack) {
  const std::size_t n = 200000;
  std::vector<std::vector<std::size_t>> deps(n);
  for (std::size_t i = 0; i + 1 < n; ++i)
    deps[i] = {i + 1};
  Waves chain = order_units_in_waves(deps);
  EXPECT_EQ(chain.wave[0], n - 1);
  // Closing the chain into a ring makes one group, and imports inside a group add no wave.
  deps[n - 1] = {0};
  Waves ring = order_units_in_waves(deps);
  EXPECT_EQ(ring.wave[0], 0u);
  EXPECT_EQ(ring.group(5).size(), n);
}

}  // namespace
}  // namespace zelvane
