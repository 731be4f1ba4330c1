/*
 * Works out which known router a reference stands for, and whether a mount link is fully
 * understood. Spans are matched directly against the router table, while names go through router
 * scopes first and then aliases. An ambiguous name gives no router, and mount_link_resolved builds
 * on that to accept a link only as a whole.
 */
#include "obligations/ts/mounts/route_state.h"

namespace zelvane::obligations::ts {

// Start fills the high 32 bits and end the low 32: bytes 10 to 25 give 10 * 2^32 + 25 =
// 42949672985. Nodes with the same span share a key.
std::uint64_t object_span_key(TSNode node) {
  return (static_cast<std::uint64_t>(ts_node_start_byte(node)) << 32) |
         static_cast<std::uint64_t>(ts_node_end_byte(node));
}

std::optional<std::uint64_t> resolve_router(const RouteState& state,
                                            const BindingCountOf& binding_count,
                                            const ObjectRef& reference, std::uint32_t depth) {
  // Aliases can point at each other, so this limit is what ends the recursion.
  if (depth > kMaxReferenceDepth) return std::nullopt;
  if (const auto* span = std::get_if<ObjectSpan>(&reference)) {
    if (state.routers.contains(span->key)) return span->key;
    return std::nullopt;
  }
  const auto* named = std::get_if<ObjectName>(&reference);
  if (named == nullptr) return std::nullopt;

  // A router scope holding the position wins, the innermost first; it stands for the name only
  // when the file binds the name no more often than there are scopes of that name.
  std::uint32_t scopes_of_name = 0;
  const RouterScope* innermost = nullptr;
  for (const RouterScope& scope : state.router_scopes) {
    if (scope.name != named->name) continue;
    ++scopes_of_name;
    // Ends are exclusive and the shortest span wins: with scopes 0 to 100 and 20 to 60, position
    // 30 picks the second and position 60 the first.
    if (scope.start <= named->position && named->position < scope.end &&
        (innermost == nullptr || scope.end - scope.start < innermost->end - innermost->start)) {
      innermost = &scope;
    }
  }
  const std::uint32_t bindings = binding_count(named->name);
  if (innermost != nullptr) {
    if (bindings > scopes_of_name) return std::nullopt;
    return innermost->router;
  }
  if (bindings >= 2) return std::nullopt;

  const RouterAlias* alias = nullptr;
  for (const RouterAlias& candidate : state.aliases) {
    if (candidate.name != named->name) continue;
    if (alias != nullptr) return std::nullopt;
    alias = &candidate;
  }
  if (alias == nullptr) return std::nullopt;
  return resolve_router(state, binding_count, alias->target, depth + 1);
}

bool mount_link_resolved(const RouteState& state, const BindingCountOf& binding_count,
                         const MountLink& link) {
  if (link.incomplete || !link.prefixes) return false;
  const auto parent = resolve_router(state, binding_count, link.parent);
  if (!parent) return false;
  const auto parent_entry = state.routers.find(*parent);
  if (parent_entry == state.routers.end()) return false;
  const ServerKind parent_kind = parent_entry->second.kind;
  bool any_child = false;
  for (const ObjectRef& child : link.children) {
    if (std::holds_alternative<NotAnObject>(child)) continue;
    any_child = true;
    const auto key = resolve_router(state, binding_count, child);
    if (!key) return false;
    const auto entry = state.routers.find(*key);
    if (entry == state.routers.end() || entry->second.kind != parent_kind) return false;
  }
  // A link whose children are all NotAnObject mounts no router, so it counts as unresolved.
  return any_child;
}

}  // namespace zelvane::obligations::ts
