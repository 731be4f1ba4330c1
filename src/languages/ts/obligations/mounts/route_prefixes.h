// The full paths of a TS/JS route: from the router it is declared on, up through every mount of
// that router and of its parents, joining the prefixes the way each server family joins them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "languages/ts/obligations/mount_helpers.h"
#include "languages/ts/obligations/mounts/route_state.h"

namespace zelvane::obligations::ts {

/// A route path on its way up: the path so far and the fastify prefixes not yet applied.
using PendingPath = MountedPath;

/// One full path of a route and whether it is relative (under a mount that was not followed).
/// Ordered by path text, the absolute form before the relative one.
using RoutePath = std::pair<std::string, bool>;

/// Prefix chains are followed through at most this many routers.
inline constexpr std::size_t kMaxMountChain = 65;

/// The walk of one route visits at most this many (mount, prefix) pairs; a file whose mounts
/// multiply beyond it (each router mounted several times over a long chain) is cut off as if it
/// nested too deeply.
inline constexpr std::size_t kMaxMountSteps = 4096;

/// The mount index of a file's route state.
MountIndex index_mounts(const RouteState& state, const BindingCountOf& binding_count);

/// Adds to `out` every full path `path` reaches going up from router `key`. `stack` holds the
/// routers being followed; `cycle` is set when a router comes back, the chain passes
/// `kMaxMountChain` routers or the walk passes `kMaxMountSteps`; nothing is added from such a
/// branch. The indices of mounts whose prefix does not join are put into `failed_links`. The
/// mounts are resolved once per state (with the binding counts of the first call) and kept in
/// `state.mount_index` until the state grows.
void collect_route_prefixes(const RouteState& state, const BindingCountOf& binding_count,
                            std::uint64_t key, const PendingPath& path,
                            std::vector<std::uint64_t>& stack, std::set<RoutePath>& out,
                            std::set<std::size_t>& failed_links, bool& cycle);

/// The same over a mount index built once for the file.
void collect_route_prefixes(const RouteState& state, const MountIndex& index, std::uint64_t key,
                            const PendingPath& path, std::vector<std::uint64_t>& stack,
                            std::set<RoutePath>& out, std::set<std::size_t>& failed_links,
                            bool& cycle);

}  // namespace zelvane::obligations::ts
