// Comparing the lines of a channel in any order, for fields whose lines the original's own two
// runs printed in different orders: the build must print exactly those lines, as many times
// each, wildcards and float tolerance honoured through a bipartite matching.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::app_record {

/// The heading of a difference found in any order.
inline constexpr std::string_view kAnyOrderHeading =
    "(lines compared in any order: the original's own runs disagreed on it)\n";

/// Compares the lines of two prepared texts (normalized, in key order, protected as the
/// channel asks, with the same final line break) in any order. Nothing when they match, else
/// the heading and the line difference of both sides' lines sorted.
std::optional<std::string> compare_lines_any_order(std::optional<double> tolerance,
                                                   std::string_view expected,
                                                   std::string_view actual);

/// One search for an augmenting path: tries to give remaining expected line `expected_index`
/// a remaining actual line, moving other expected lines to other actual lines where needed.
/// `visited` marks actual lines seen by this search; `assignment` holds, per actual line, the
/// expected line that holds it. Returns whether the expected line now holds one.
bool augment_line_match(std::size_t expected_index,
                        std::span<const std::string_view> remaining_expected,
                        std::span<const std::string_view> remaining_actual,
                        std::optional<double> tolerance, std::vector<bool>& visited,
                        std::vector<std::optional<std::size_t>>& assignment);

}  // namespace zelvane::app_record
