/*
 * Climbs from a router through its mounts to the routers above it, extending the route's path on
 * the way. index_mounts first maps child routers to their mounts, and PrefixWalk recurses over
 * that index. A branch ends in an absolute path at an application without mounts, in a relative
 * one where it cannot be followed, and in none when it is cut off.
 */
#include "languages/ts/obligations/mounts/route_prefixes.h"

#include <algorithm>

namespace zelvane::obligations::ts {
namespace {

struct PrefixWalk {
  const RouteState& state;
  const MountIndex& index;
  std::vector<std::uint64_t>& stack;
  std::set<RoutePath>& out;
  std::set<std::size_t>& failed_links;
  bool& cycle;
  // The recursion stays in one object, so this counts pairs over all branches together and starts
  // from zero for each collect call.
  std::size_t steps = 0;

  void add(const PendingPath& path, bool relative) {
    out.emplace(mounted_full_path(path), relative);
  }

  void walk(std::uint64_t key, const PendingPath& path) {
    const auto found = state.routers.find(key);
    if (found == state.routers.end()) {
      add(path, true);
      return;
    }
    // The stack holds the current branch only, so reaching one parent through two mounts is no
    // cycle.
    if (std::find(stack.begin(), stack.end(), key) != stack.end() ||
        stack.size() >= kMaxMountChain) {
      cycle = true;
      return;
    }
    const RouterEntry& entry = found->second;
    PendingPath own = path;
    switch (entry.prefix.kind) {
      case PrefixState::Kind::Unset:
        break;
      case PrefixState::Kind::Literal: {
        // The router's own prefix goes on before those of its mounts: "/x" with "/v1" is "/v1/x"
        // before "/api" is joined.
        auto joined = mount_join(path, static_cast<TsMountStyle>(entry.kind), entry.prefix.text);
        if (!joined) {
          add(path, true);
          return;
        }
        own = std::move(*joined);
        break;
      }
      case PrefixState::Kind::Unreadable:
        add(path, true);
        return;
    }

    const auto links = index.links_of_child.find(key);
    if (links == index.links_of_child.end()) {
      add(own, entry.is_router);
      return;
    }

    stack.push_back(key);
    for (const std::size_t link_index : links->second) {
      const MountLink& link = state.mount_links[link_index];
      const auto& parent = index.parents[link_index];
      const auto parent_entry = parent ? state.routers.find(*parent) : state.routers.end();
      // A mount that cannot be followed yields a relative path for itself alone; the router's
      // other mounts are still walked.
      if (parent_entry == state.routers.end() || parent_entry->second.kind != entry.kind ||
          !link.prefixes) {
        add(own, true);
        continue;
      }
      const auto style = link.style == kOwnKindStyle ? static_cast<TsMountStyle>(entry.kind)
                                                     : static_cast<TsMountStyle>(link.style);
      for (const std::string& prefix : *link.prefixes) {
        // Pair 4096 is still walked and the next one stops. The count stays past the limit, so the
        // loops of the callers stop at their next prefix too.
        if (++steps > kMaxMountSteps) {
          cycle = true;
          stack.pop_back();
          return;
        }
        auto joined = mount_join(own, style, prefix);
        if (!joined) {
          failed_links.insert(link_index);
          add(own, true);
          continue;
        }
        walk(*parent, *joined);
      }
    }
    stack.pop_back();
  }
};

}  // namespace

MountIndex index_mounts(const RouteState& state, const BindingCountOf& binding_count) {
  MountIndex index;
  index.parents.reserve(state.mount_links.size());
  for (std::size_t i = 0; i < state.mount_links.size(); ++i) {
    const MountLink& link = state.mount_links[i];
    // An unresolved parent is stored as empty, which keeps parents parallel to mount_links.
    index.parents.push_back(resolve_router(state, binding_count, link.parent));
    std::vector<std::uint64_t> seen;
    for (const ObjectRef& child : link.children) {
      if (std::holds_alternative<NotAnObject>(child)) continue;
      const auto key = resolve_router(state, binding_count, child);
      // A router that one mount lists twice, perhaps under two names, is noted once, or its mount
      // would be walked twice.
      if (!key || std::find(seen.begin(), seen.end(), *key) != seen.end()) continue;
      seen.push_back(*key);
      index.links_of_child[*key].push_back(i);
    }
  }
  index.links = state.mount_links.size();
  index.aliases = state.aliases.size();
  index.scopes = state.router_scopes.size();
  index.routers = state.routers.size();
  return index;
}

void collect_route_prefixes(const RouteState& state, const MountIndex& index, std::uint64_t key,
                            const PendingPath& path, std::vector<std::uint64_t>& stack,
                            std::set<RoutePath>& out, std::set<std::size_t>& failed_links,
                            bool& cycle) {
  PrefixWalk{state, index, stack, out, failed_links, cycle}.walk(key, path);
}

void collect_route_prefixes(const RouteState& state, const BindingCountOf& binding_count,
                            std::uint64_t key, const PendingPath& path,
                            std::vector<std::uint64_t>& stack, std::set<RoutePath>& out,
                            std::set<std::size_t>& failed_links, bool& cycle) {
  const auto& cached = state.mount_index;
  // Only resolved keys are cached; prefixes and kinds are read from the state during each walk.
  if (!cached || cached->links != state.mount_links.size() ||
      cached->aliases != state.aliases.size() || cached->scopes != state.router_scopes.size() ||
      cached->routers != state.routers.size()) {
    state.mount_index = index_mounts(state, binding_count);
  }
  collect_route_prefixes(state, *state.mount_index, key, path, stack, out, failed_links, cycle);
}

}  // namespace zelvane::obligations::ts
