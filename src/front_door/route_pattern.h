// Route patterns of a server front door: `METHOD /path`, `/path` for any method, or `*` for
// whatever no other route answers; the one parser and the one label every caller shares.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "case_files/front_door_state.h"

namespace zelvane::front_door {

/// The methods a route may name, in the order the error message lists them.
inline constexpr std::array<std::string_view, 7> kRouteMethods = {
    "GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS"};

/// One parsed route: the path as written (or `*`) and, when given, the upper-case method.
struct RoutePattern {
  std::string path;
  std::optional<std::string> method;

  friend bool operator==(const RoutePattern&, const RoutePattern&) = default;
};

/// Parses `spec` in axum's path syntax. Throws Error naming the trimmed spec when the method is
/// not one of kRouteMethods or the path is empty, does not begin with "/", or holds a space or
/// a "?".
RoutePattern parse_route_pattern(std::string_view spec);

/// The canonical text: "GET /users/{id}", "/health" or "*".
std::string route_label(const RoutePattern& pattern);

/// True for the catch-all pattern `*`.
bool is_catch_all(const RoutePattern& pattern);

/// Parses every spec in order, stopping at the first that fails with its error.
std::vector<RoutePattern> parse_route_patterns(const std::vector<std::string>& specs);

/// The routes of every wired unit other than `unit_name`, as (unit name, pattern) pairs in the
/// order of the state's units and of each unit's routes. Stored routes that no longer parse are
/// left out.
std::vector<std::pair<std::string, RoutePattern>> wired_route_patterns(
    const app_record::State& state, std::string_view unit_name);

/// Parses the `--route` texts given to wire `unit_name` and checks each, in order, against the
/// routes of every other wired unit of `state` and against the new routes before it. Returns the
/// parsed routes in the order given. Throws the first parse error unchanged, else the first
/// collision (the wording of app_record::claim_route, naming `unit_name` as the owner of an
/// earlier route of the same call).
std::vector<RoutePattern> check_route_overlaps(const app_record::State& state,
                                               std::string_view unit_name,
                                               const std::vector<std::string>& routes);

}  // namespace zelvane::front_door
