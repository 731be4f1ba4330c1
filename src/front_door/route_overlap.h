// The route overlap check of a server's front door: every route of the generated front door is
// registered in one router, which refuses the same method and path twice and two different
// parameter names or kinds at one place of a path. New routes are checked against the routes
// other units own before they are wired.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvane::app_record {

/// A route and the wired unit that owns it.
struct OwnedRoute {
  /// Absent for a route that answers any method.
  std::optional<std::string> method;
  /// Router syntax: literal segments, `{name}` parameters, `{*name}` catch-alls.
  std::string path;
  std::string unit;

  bool operator==(const OwnedRoute&) const = default;
};

/// "<method> <path>", or the path alone for a route of any method.
std::string route_label(const OwnedRoute& route);

/// The literal prefix of a path segment and the rest from its first parameter brace on: the
/// first `{` that is not part of a doubled `{{`. Nothing when the segment has no parameter.
std::optional<std::pair<std::string, std::string>> split_param_segment(std::string_view segment);

/// Checks `route` against each of `owned` in order, then appends it. Throws Error "`{}` has `{}`
/// where `{}`, already wired to {}, has `{}`: axum refuses two names or kinds of parameter at one
/// place in a path, so name it `{}` too" for a parameter that differs at one place of two paths
/// the router cannot tell apart, and "`{}` overlaps `{}`, already wired to {}" for the same path
/// with the same method or one of any method.
void claim_route(std::vector<OwnedRoute>& owned, OwnedRoute route);

}  // namespace zelvane::app_record
