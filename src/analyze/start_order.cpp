#include "analyze/start_order.h"

#include <algorithm>
#include <numeric>

namespace zelvane::analyze {
namespace {

// How far ahead of its place a file starts, in times what the threads parse while it is.
constexpr double kLead = 2;

}  // namespace

std::vector<std::size_t> start_order(std::span<const std::uint64_t> costs, unsigned threads) {
  std::vector<std::size_t> order(costs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (threads <= 1) return order;
  // Where each file would start by the costs before it, less its lead (the time a file takes
  // being taken as its cost).
  std::vector<double> start(costs.size());
  double before = 0;
  for (std::size_t i = 0; i < costs.size(); ++i) {
    const auto cost = static_cast<double>(costs[i]);
    start[i] = before - kLead * threads * cost;
    before += cost;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return start[a] < start[b]; });
  return order;
}

}  // namespace zelvane::analyze
