/*
 * Turns the route texts a user gives, or the state stores, into patterns and checks new ones for
 * overlaps. `parse_route_pattern` is the single parser behind both sources: errors in new routes
 * reach the caller, while stored routes that fail to parse are skipped. `check_route_overlaps`
 * seeds a list with the other units' routes and claims each new route against it.
 */
#include "front_door/route_pattern.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "base/ascii.h"
#include "base/error.h"
#include "base/text.h"
#include "front_door/route_overlap.h"

namespace zelvane::front_door {

namespace {}  // namespace

RoutePattern parse_route_pattern(std::string_view spec) {
  const std::string_view trimmed = trim(spec);
  // Tested before the path rules, which would refuse `*` for its missing slash; `GET *` is
  // therefore refused.
  if (trimmed == "*") return RoutePattern{"*", std::nullopt};

  RoutePattern pattern;
  std::string_view path = trimmed;
  // Only a space separates the method. `GET /a b` splits at the first one and fails on the path
  // `/a b`, while `GET<tab>/a` has none and is judged as a path as a whole.
  if (const auto space = trimmed.find(' '); space != std::string_view::npos) {
    std::string method = ascii_upper(trim(trimmed.substr(0, space)));
    if (std::find(kRouteMethods.begin(), kRouteMethods.end(), method) == kRouteMethods.end()) {
      bail("route `{}`: the method must be one of {}", trimmed, fmt::join(kRouteMethods, ", "));
    }
    pattern.method = std::move(method);
    path = trim(trimmed.substr(space + 1));
  }
  if (path.empty() || path.front() != '/' || path.find_first_of(" ?") != std::string_view::npos) {
    bail(
        "route `{}`: give `METHOD /path` (axum syntax: /users/{{id}}, /files/{{*rest}}), `/path` "
        "for any method, or `*`",
        trimmed);
  }
  pattern.path = std::string(path);
  return pattern;
}

std::string route_label(const RoutePattern& pattern) {
  return pattern.method ? fmt::format("{} {}", *pattern.method, pattern.path) : pattern.path;
}

bool is_catch_all(const RoutePattern& pattern) {
  return !pattern.method && pattern.path == "*";
}

std::vector<RoutePattern> parse_route_patterns(const std::vector<std::string>& specs) {
  std::vector<RoutePattern> patterns;
  patterns.reserve(specs.size());
  for (const std::string& spec : specs)
    patterns.push_back(parse_route_pattern(spec));
  return patterns;
}

std::vector<std::pair<std::string, RoutePattern>> wired_route_patterns(
    const app_record::State& state, std::string_view unit_name) {
  std::vector<std::pair<std::string, RoutePattern>> out;
  for (const app_record::WiredUnit& unit : state.units) {
    // A unit's own stored routes are left out, so wiring it again does not clash with its earlier
    // wiring.
    if (unit.name == unit_name) continue;
    for (const std::string& route : unit.routes) {
      try {
        out.emplace_back(unit.name, parse_route_pattern(route));
      } catch (const Error&) {
        // A stored route that no longer parses answers nothing.
      }
    }
  }
  return out;
}

std::vector<RoutePattern> check_route_overlaps(const app_record::State& state,
                                               std::string_view unit_name,
                                               const std::vector<std::string>& routes) {
  // Parsing the whole list first makes a syntax error win over an overlap, even one in an earlier
  // route.
  std::vector<RoutePattern> parsed = parse_route_patterns(routes);
  std::vector<app_record::OwnedRoute> owned;
  // Stored routes are added without being checked against each other; only new routes can cause a
  // refusal.
  for (auto& [unit, pattern] : wired_route_patterns(state, unit_name))
    owned.push_back({std::move(pattern.method), std::move(pattern.path), std::move(unit)});
  // Each accepted route joins `owned`, so `/health` followed by `GET /health` in one call is
  // refused.
  for (const RoutePattern& route : parsed)
    app_record::claim_route(owned, {route.method, route.path, std::string(unit_name)});
  return parsed;
}

}  // namespace zelvane::front_door
