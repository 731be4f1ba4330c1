#include "analyze/start_order.h"

#include <algorithm>
#include <numeric>

namespace zelvane::analyze {
namespace {

// How far ahead of its place a file starts, in times the bytes the threads parse while it is.
constexpr double kLead = 2;

}  // namespace

std::vector<std::size_t> start_order(std::span<const std::uint64_t> sizes, unsigned threads) {
  std::vector<std::size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (threads <= 1) return order;
  // Where each file would start by the bytes before it, less its lead (the time a file takes
  // being taken as its bytes).
  std::vector<double> start(sizes.size());
  double before = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto bytes = static_cast<double>(sizes[i]);
    start[i] = before - kLead * threads * bytes;
    before += bytes;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return start[a] < start[b]; });
  return order;
}

}  // namespace zelvane::analyze
