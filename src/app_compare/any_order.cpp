#include "app_compare/any_order.h"

#include <algorithm>
#include <map>

#include "app_compare/compare.h"
#include "base/text.h"
#include "base/wildcard.h"

namespace zelvane::app_record {
namespace {

bool has_ascii_digit(std::string_view line) {
  return std::ranges::any_of(line, [](char c) { return c >= '0' && c <= '9'; });
}

std::string sorted_text(std::vector<std::string_view> lines) {
  std::ranges::sort(lines);
  return join(lines, "\n");
}

}  // namespace

bool augment_line_match(std::size_t expected_index,
                        std::span<const std::string_view> remaining_expected,
                        std::span<const std::string_view> remaining_actual,
                        std::optional<double> tolerance, std::vector<bool>& visited,
                        std::vector<std::optional<std::size_t>>& assignment) {
  // The search runs on a stack of its own: an expected line waiting for an actual line, the
  // next actual line it tries, and the actual line through which the search reached it.
  struct Frame {
    std::size_t expected;
    std::size_t next;
    std::optional<std::size_t> via;
  };
  std::vector<Frame> stack{{expected_index, 0, std::nullopt}};
  while (!stack.empty()) {
    bool descended = false;
    while (stack.back().next < remaining_actual.size()) {
      Frame& frame = stack.back();
      const std::size_t j = frame.next++;
      if (visited[j] ||
          !line_match(tolerance, remaining_expected[frame.expected], remaining_actual[j])) {
        continue;
      }
      visited[j] = true;
      if (!assignment[j]) {
        // Each expected line on the stack takes the actual line the one above it gives up.
        std::optional<std::size_t> take = j;
        for (std::size_t k = stack.size(); k-- > 0 && take;) {
          assignment[*take] = stack[k].expected;
          take = stack[k].via;
        }
        return true;
      }
      stack.push_back({*assignment[j], 0, j});
      descended = true;
      break;
    }
    if (!descended) stack.pop_back();
  }
  return false;
}

std::optional<std::string> compare_lines_any_order(std::optional<double> tolerance,
                                                   std::string_view expected,
                                                   std::string_view actual) {
  const std::vector<std::string_view> e = text_lines(expected);
  const std::vector<std::string_view> a = text_lines(actual);
  const auto mismatch = [&]() -> std::optional<std::string> {
    return std::string(kAnyOrderHeading) +
           render_line_diff(sorted_text(e), sorted_text(a), tolerance);
  };
  if (e.size() != a.size()) return mismatch();
  std::vector<std::string_view> sorted_e = e;
  std::vector<std::string_view> sorted_a = a;
  std::ranges::sort(sorted_e);
  std::ranges::sort(sorted_a);
  if (sorted_e == sorted_a) return std::nullopt;
  const bool may_match = std::ranges::any_of(e, [&](std::string_view line) {
    return line.find(kWildcard) != std::string_view::npos || (tolerance && has_ascii_digit(line));
  });
  if (!may_match) return mismatch();

  // Identical lines pair first; only the rest go through the matching.
  std::map<std::string_view, std::size_t> left;
  for (const std::string_view line : a)
    ++left[line];
  std::vector<std::string_view> remaining_e;
  for (const std::string_view line : e) {
    const auto found = left.find(line);
    if (found != left.end() && found->second > 0) {
      --found->second;
    } else {
      remaining_e.push_back(line);
    }
  }
  std::vector<std::string_view> remaining_a;
  for (const std::string_view line : a) {
    std::size_t& count = left[line];
    if (count > 0) {
      remaining_a.push_back(line);
      --count;
    }
  }
  std::vector<std::optional<std::size_t>> assignment(remaining_a.size());
  std::vector<bool> visited;
  for (std::size_t i = 0; i < remaining_e.size(); ++i) {
    visited.assign(remaining_a.size(), false);
    if (!augment_line_match(i, remaining_e, remaining_a, tolerance, visited, assignment)) {
      return mismatch();
    }
  }
  return std::nullopt;
}

}  // namespace zelvane::app_record
