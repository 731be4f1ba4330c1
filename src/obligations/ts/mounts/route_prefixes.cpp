/*
 * Turns a route's path inside one router into the full paths it can be reached under, by climbing
 * from that router through the mount links to its parents until nothing mounts the current one.
 * Each level joins the entry's own prefix first and then each mount's prefix, so one route can
 * yield several paths. Where a prefix or parent cannot be worked out, the path so far is kept and
 * marked relative.
 */
#include "obligations/ts/mounts/route_prefixes.h"

#include <algorithm>

namespace zelvane::obligations::ts {
namespace {

struct PrefixWalk {
  const RouteState& state;
  const BindingCountOf& binding_count;
  std::vector<std::uint64_t>& stack;
  std::set<RoutePath>& out;
  std::set<std::size_t>& failed_links;
  bool& cycle;
  // Counts mount prefixes over the whole recursion, so a graph that branches widely stops even
  // when each chain is short.
  std::size_t steps = 0;

  void add(const PendingPath& path, bool relative) {
    out.emplace(mounted_full_path(path), relative);
  }

  bool mounts_router(const MountLink& link, std::uint64_t key) const {
    return std::any_of(link.children.begin(), link.children.end(), [&](const ObjectRef& child) {
      return !std::holds_alternative<NotAnObject>(child) &&
             resolve_router(state, binding_count, child) == key;
    });
  }

  void walk(std::uint64_t key, const PendingPath& path) {
    const auto found = state.routers.find(key);
    if (found == state.routers.end()) {
      add(path, true);
      return;
    }
    // A key already on the chain, or a chain of kMaxMountChain routers, ends this branch without
    // adding a path; `cycle` is the only trace of it.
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

    std::vector<std::size_t> links;
    for (std::size_t i = 0; i < state.mount_links.size(); ++i) {
      if (mounts_router(state.mount_links[i], key)) links.push_back(i);
    }
    if (links.empty()) {
      // Nothing mounts this entry: a router's path is still relative, while for a non-router the
      // climb is complete.
      add(own, entry.is_router);
      return;
    }

    stack.push_back(key);
    for (const std::size_t index : links) {
      const MountLink& link = state.mount_links[index];
      const auto parent = resolve_router(state, binding_count, link.parent);
      const auto parent_entry = parent ? state.routers.find(*parent) : state.routers.end();
      if (parent_entry == state.routers.end() || parent_entry->second.kind != entry.kind ||
          !link.prefixes) {
        add(own, true);
        continue;
      }
      const auto style = link.style == kOwnKindStyle ? static_cast<TsMountStyle>(entry.kind)
                                                     : static_cast<TsMountStyle>(link.style);
      for (const std::string& prefix : *link.prefixes) {
        if (++steps > kMaxMountSteps) {
          cycle = true;
          // Undo the push before leaving, as the callers up the recursion share the stack.
          stack.pop_back();
          return;
        }
        auto joined = mount_join(own, style, prefix);
        if (!joined) {
          failed_links.insert(index);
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

void collect_route_prefixes(const RouteState& state, const BindingCountOf& binding_count,
                            std::uint64_t key, const PendingPath& path,
                            std::vector<std::uint64_t>& stack, std::set<RoutePath>& out,
                            std::set<std::size_t>& failed_links, bool& cycle) {
  PrefixWalk{state, binding_count, stack, out, failed_links, cycle}.walk(key, path);
}

}  // namespace zelvane::obligations::ts
