// Dependency waves of units: each unit's wave is one more than the highest wave it imports, and
// units that import each other form one cycle group ported together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zelvane {

struct Waves {
  std::vector<std::uint64_t> wave;  // per unit
  /// The cycle groups in the order they were completed; members in the order they were popped
  /// (the most recently pushed first). A unit in no cycle is a group of its own.
  std::vector<std::vector<std::size_t>> groups;
  std::vector<std::size_t> group_of;  // per unit, its index in `groups`

  /// The members of `unit`'s cycle group, itself included.
  const std::vector<std::size_t>& group(std::size_t unit) const { return groups[group_of[unit]]; }
};

/// Waves and cycle groups of `deps.size()` units, where `deps[v]` lists the units v imports
/// (no repeats, never v itself). Runs without recursion, so deep chains cannot exhaust the stack.
Waves order_units_in_waves(const std::vector<std::vector<std::size_t>>& deps);

}  // namespace zelvane
