/*
 * Turns a reference written at a call site into the key of a router, and uses that lookup to judge
 * whether a mount is fully understood. A span is checked directly against the known routers; a
 * name is tried against the router scopes first and the aliases second, following an alias by
 * recursion. Both name lookups extend mutable indexes inside the state, so even a const
 * `RouteState` is written to while resolving.
 */
#include "languages/ts/obligations/mounts/route_state.h"

namespace zelvane::obligations::ts {

// The cast comes before the shift because shifting a 32-bit offset by 32 is undefined. A node over
// bytes 5 to 9 gets (5 << 32) | 9 = 21474836489.
std::uint64_t object_span_key(TSNode node) {
  return (static_cast<std::uint64_t>(ts_node_start_byte(node)) << 32) |
         static_cast<std::uint64_t>(ts_node_end_byte(node));
}

namespace {

// The positions of the records named `name` in `records`, after indexing what was appended.
template <typename Record>
const std::vector<std::size_t>& named(const std::vector<Record>& records, NameIndex& index,
                                      const std::string& name) {
  // Only records past `indexed` are read, so a record renamed or removed after it was indexed
  // would go unnoticed.
  for (; index.indexed < records.size(); ++index.indexed) {
    index.positions[records[index.indexed].name].push_back(index.indexed);
  }
  // Static, because the caller receives a reference that must outlive this call.
  static const std::vector<std::size_t> kNone;
  const auto found = index.positions.find(name);
  return found == index.positions.end() ? kNone : found->second;
}

}  // namespace

std::optional<std::uint64_t> resolve_router(const RouteState& state,
                                            const BindingCountOf& binding_count,
                                            const ObjectRef& reference, std::uint32_t depth) {
  if (depth > kMaxReferenceDepth) return std::nullopt;
  if (const auto* span = std::get_if<ObjectSpan>(&reference)) {
    if (state.routers.contains(span->key)) return span->key;
    return std::nullopt;
  }
  const auto* named_ref = std::get_if<ObjectName>(&reference);
  if (named_ref == nullptr) return std::nullopt;

  // A router scope holding the position wins, the innermost first; it stands for the name only
  // when the file binds the name no more often than there are scopes of that name.
  std::uint32_t scopes_of_name = 0;
  const RouterScope* innermost = nullptr;
  for (const std::size_t at : named(state.router_scopes, state.scope_names, named_ref->name)) {
    const RouterScope& scope = state.router_scopes[at];
    ++scopes_of_name;
    // On equal widths the strict comparison keeps the scope recorded first.
    if (scope.start <= named_ref->position && named_ref->position < scope.end &&
        (innermost == nullptr || scope.end - scope.start < innermost->end - innermost->start)) {
      innermost = &scope;
    }
  }
  const std::uint32_t bindings = binding_count(named_ref->name);
  if (innermost != nullptr) {
    if (bindings > scopes_of_name) return std::nullopt;
    return innermost->router;
  }
  // A count of zero passes as well; the alias list then decides.
  if (bindings >= 2) return std::nullopt;

  const auto& aliases = named(state.aliases, state.alias_names, named_ref->name);
  if (aliases.size() != 1) return std::nullopt;
  // An alias cycle ends here too: each step raises `depth` until the bound stops it.
  return resolve_router(state, binding_count, state.aliases[aliases.front()].target, depth + 1);
}

bool mount_link_resolved(const RouteState& state, const BindingCountOf& binding_count,
                         const MountLink& link) {
  if (link.incomplete || !link.prefixes) return false;
  const auto parent = resolve_router(state, binding_count, link.parent);
  if (!parent) return false;
  // A router taken from a scope is returned without a lookup in `routers`, so its entry may be
  // absent.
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
  return any_child;
}

}  // namespace zelvane::obligations::ts
