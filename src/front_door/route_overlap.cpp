/*
 * Decides whether a new route can share a router with the routes already claimed. `claim_route`
 * compares it with each owned route, first for parameters that clash at one place and then for the
 * same path under a common method, and appends it when both checks pass. The clash check walks the
 * two paths segment by segment, using `split_param_segment` to part literal text from a parameter.
 */
#include "front_door/route_overlap.h"

#include <fmt/format.h>

#include "base/error.h"

namespace zelvane::app_record {

namespace {

// A leading slash yields an empty first segment: `/a/b` gives ``, `a`, `b`. Both paths are cut the
// same way, so positions line up.
std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    segments.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

bool is_catch_all(std::string_view rest) {
  return rest.size() > 1 && rest.starts_with("{*");
}

// The first pair of segments (the new route's, the owned route's) at which the router cannot
// tell the two paths apart because their parameters differ.
std::optional<std::pair<std::string_view, std::string_view>> parameter_collision(
    std::string_view new_path, std::string_view owned_path) {
  const std::vector<std::string_view> ours = path_segments(new_path);
  const std::vector<std::string_view> theirs = path_segments(owned_path);
  std::optional<std::pair<std::string_view, std::string_view>> first;
  for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
    if (ours[i] == theirs[i]) continue;
    const auto our_param = split_param_segment(ours[i]);
    const auto their_param = split_param_segment(theirs[i]);
    // A literal against a parameter, or different literal prefixes as in `x{id}` and `y{id}`,
    // keeps the paths apart, whatever differed earlier.
    if (!our_param || !their_param || our_param->first != their_param->first) return std::nullopt;
    // A catch-all spans the remaining segments, so it clashes with a plain parameter even when the
    // lengths differ: `/files/{*rest}` against `/files/{id}/meta`.
    if (is_catch_all(our_param->second) != is_catch_all(their_param->second))
      return std::pair{ours[i], theirs[i]};
    if (!first) first = std::pair{ours[i], theirs[i]};
  }
  // Differing names clash only between paths of equal length; `/users/{name}` and
  // `/users/{id}/posts` pass.
  if (first && ours.size() == theirs.size()) return first;
  return std::nullopt;
}

}  // namespace

std::string route_label(const OwnedRoute& route) {
  return route.method ? fmt::format("{} {}", *route.method, route.path) : route.path;
}

std::optional<std::pair<std::string, std::string>> split_param_segment(std::string_view segment) {
  std::size_t i = 0;
  while (i < segment.size()) {
    if (segment[i] != '{') {
      ++i;
      continue;
    }
    if (i + 1 < segment.size() && segment[i + 1] == '{') {
      i += 2;
      continue;
    }
    return std::pair{std::string(segment.substr(0, i)), std::string(segment.substr(i))};
  }
  return std::nullopt;
}

void claim_route(std::vector<OwnedRoute>& owned, OwnedRoute route) {
  for (const OwnedRoute& older : owned) {
    // Methods play no part here: `GET /users/{name}` is refused beside `POST /users/{id}`.
    if (const auto collision = parameter_collision(route.path, older.path)) {
      bail(
          "`{}` has `{}` where `{}`, already wired to {}, has `{}`: axum refuses two names or "
          "kinds of parameter at one place in a path, so name it `{}` too",
          route_label(route), collision->first, route_label(older), older.unit, collision->second,
          collision->second);
    }
    if (route.path == older.path &&
        (!route.method || !older.method || *route.method == *older.method))
      bail("`{}` overlaps `{}`, already wired to {}", route_label(route), route_label(older),
           older.unit);
  }
  // Reached only when no check threw, so a refused route leaves `owned` as it was.
  owned.push_back(std::move(route));
}

}  // namespace zelvane::app_record
