#include "base/waves.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace zelvane {

Waves order_units_in_waves(const std::vector<std::vector<std::size_t>>& deps) {
  const std::size_t n = deps.size();
  std::vector<std::optional<std::size_t>> index(n);
  std::vector<std::size_t> lowlink(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<std::size_t> stack;
  std::vector<std::vector<std::size_t>> components;
  std::size_t next_index = 0;

  // The visit of one unit, unrolled: each frame is a unit and the position of its next edge.
  struct Frame {
    std::size_t unit;
    std::size_t edge;
  };
  std::vector<Frame> frames;
  auto enter = [&](std::size_t v) {
    index[v] = lowlink[v] = next_index++;
    stack.push_back(v);
    on_stack[v] = true;
    frames.push_back({v, 0});
  };
  for (std::size_t root = 0; root < n; ++root) {
    if (index[root]) continue;
    enter(root);
    while (!frames.empty()) {
      Frame& frame = frames.back();
      std::size_t v = frame.unit;
      if (frame.edge < deps[v].size()) {
        std::size_t w = deps[v][frame.edge++];
        if (!index[w]) {
          enter(w);
        } else if (on_stack[w]) {
          lowlink[v] = std::min(lowlink[v], *index[w]);
        }
        continue;
      }
      if (lowlink[v] == *index[v]) {
        std::vector<std::size_t> group;
        std::size_t popped;
        do {
          popped = stack.back();
          stack.pop_back();
          on_stack[popped] = false;
          group.push_back(popped);
        } while (popped != v);
        components.push_back(std::move(group));
      }
      frames.pop_back();
      if (!frames.empty()) {
        std::size_t parent = frames.back().unit;
        lowlink[parent] = std::min(lowlink[parent], lowlink[v]);
      }
    }
  }

  // Groups complete after every group their members import, so one pass in completion order
  // sees the waves of all imported groups. Membership is one lookup, not a scan of the group.
  Waves out;
  out.wave.assign(n, 0);
  out.group_of.assign(n, 0);
  for (std::size_t g = 0; g < components.size(); ++g) {
    for (std::size_t m : components[g])
      out.group_of[m] = g;
  }
  for (std::size_t g = 0; g < components.size(); ++g) {
    std::uint64_t wave = 0;
    for (std::size_t m : components[g]) {
      for (std::size_t d : deps[m]) {
        if (out.group_of[d] != g) wave = std::max(wave, out.wave[d] + 1);
      }
    }
    for (std::size_t m : components[g])
      out.wave[m] = wave;
  }
  out.groups = std::move(components);
  return out;
}

}  // namespace zelvane
