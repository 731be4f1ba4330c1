// What the route readers of one TS/JS file record while the visitor walks it: the routes with
// their literal paths and receivers, the router objects the file creates, the prefixes given to
// them and the mounts of routers under other objects. Which router a reference stands for is
// answered here; the joining of prefixes into full paths lives in `route_prefixes.h`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "syntax/syntax.h"

namespace zelvane::obligations::ts {

/// How a server family joins prefixes; the values are the join styles of the mount helpers.
enum class ServerKind : std::uint8_t { Express = 0, Koa = 1, Fastify = 2, Hono = 3 };

/// The `MountLink::style` that means "join with the mounted router's own kind".
inline constexpr std::uint8_t kOwnKindStyle = 255;

/// An identifier as written at a call site.
struct ObjectName {
  std::string name;
  std::uint32_t position = 0;  // byte offset of the reference
};
/// An object created at a known node: `object_span_key` of that node.
struct ObjectSpan {
  std::uint64_t key = 0;
};
/// The expression cannot be a router (a literal, a function, an object literal, a middleware).
struct NotAnObject {};
/// The reader cannot tell.
struct UnknownObject {};

/// A reference to an object as written at a call site.
using ObjectRef = std::variant<UnknownObject, ObjectName, ObjectSpan, NotAnObject>;

/// The key of the object a node creates: its start offset in the high half, its end in the low.
std::uint64_t object_span_key(TSNode node);

/// An object from a package that is no known server framework.
struct ModuleOrigin {
  std::string package;
  bool operator==(const ModuleOrigin&) const = default;
};
/// An application or router of a known server framework.
struct ServerFrameworkOrigin {
  bool operator==(const ServerFrameworkOrigin&) const = default;
};
struct NotObjectOrigin {
  bool operator==(const NotObjectOrigin&) const = default;
};
struct UnknownOrigin {
  bool operator==(const UnknownOrigin&) const = default;
};

/// Where an expression's value comes from.
using ObjectOrigin =
    std::variant<UnknownOrigin, ModuleOrigin, ServerFrameworkOrigin, NotObjectOrigin>;

/// A router's own prefix.
struct PrefixState {
  enum class Kind : std::uint8_t { Unset, Literal, Unreadable };
  Kind kind = Kind::Unset;
  std::string text;  // for `Literal`
};

/// One router or application object the file creates.
struct RouterEntry {
  std::uint64_t key = 0;
  PrefixState prefix;
  bool is_router = false;  // false for an application (`express()`, `new Koa()`, `fastify()`)
  ServerKind kind = ServerKind::Express;
};

/// One declared route, its path as written.
struct RouteDecl {
  std::string method;  // canonical, upper case
  std::string path;
  std::optional<std::string> handler;
  ObjectRef receiver;
  std::uint32_t line = 0;
  bool receiver_unknown = false;
};

/// One koa-router `router.prefix(...)` call.
struct PrefixDecl {
  std::optional<std::string> prefix;  // none when not a string literal
  ObjectRef target;
  std::uint32_t line = 0;
};

/// One mount of objects under a parent (`use`, `route`, `register`, `basePath`).
struct MountLink {
  std::vector<ObjectRef> children;                   // `NotAnObject` entries are ignored
  std::optional<std::vector<std::string>> prefixes;  // one empty prefix: mounted without one
  std::uint32_t line = 0;
  std::optional<std::string> note;  // given when the mount stays unresolved
  ObjectRef parent;
  bool incomplete = false;  // never counts as resolved
  std::uint8_t style = kOwnKindStyle;
  /// The `object_span_key` of each child's expression as written, where the mount keeps them
  /// (`use`): another module's object is found from them (`routes.status`).
  std::vector<std::uint64_t> child_spans;
};

/// A name bound to another object, as `const api = app`.
struct RouterAlias {
  std::string name;
  ObjectRef target;
};

/// Inside [start, end) the name stands for the router `router` (a fastify plugin's parameter).
struct RouterScope {
  std::string name;
  std::uint64_t router = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

/// Where each name occurs in an append-only list of named records, extended as the list grows.
struct NameIndex {
  std::unordered_map<std::string, std::vector<std::size_t>> positions;
  std::size_t indexed = 0;  // the records looked at so far
};

/// Which mounts mount each router and which router each mount's parent is, resolved once for a
/// file so that joining the prefixes of many routes does not resolve every mount again.
struct MountIndex {
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> links_of_child;  // in link order
  std::vector<std::optional<std::uint64_t>> parents;                           // per link
  /// The sizes of the lists it was built from: a state that grew since needs a new index.
  std::size_t links = 0, aliases = 0, scopes = 0, routers = 0;
};

/// The routes, routers and mounts of one file. The readers only ever append to its lists.
struct RouteState {
  std::vector<RouterAlias> aliases;
  std::vector<MountLink> mount_links;
  std::vector<RouteDecl> routes;
  std::vector<RouterScope> router_scopes;
  std::vector<PrefixDecl> prefix_decls;
  std::optional<ObjectRef> receiver;  // of the call being handled
  bool receiver_unknown = false;
  std::unordered_map<std::uint64_t, RouterEntry> routers;
  /// Lookups of `aliases` and `router_scopes` by name, so that resolving many references stays
  /// linear in the size of the file.
  mutable NameIndex alias_names;
  mutable NameIndex scope_names;
  /// The mount index of the last prefix walk, kept while the state does not grow.
  mutable std::optional<MountIndex> mount_index;
};

/// How often a name is bound anywhere in the file.
using BindingCountOf = std::function<std::uint32_t(std::string_view name)>;

/// References are followed at most this deep.
inline constexpr std::uint32_t kMaxReferenceDepth = 256;

/// The key of the router `reference` stands for, or none: a name bound more than once (outside a
/// router scope that accounts for every binding), an alias that is missing or ambiguous, a
/// reference chain deeper than `kMaxReferenceDepth`, or an object that is not a known router.
std::optional<std::uint64_t> resolve_router(const RouteState& state,
                                            const BindingCountOf& binding_count,
                                            const ObjectRef& reference, std::uint32_t depth = 0);

/// True when the mount's parent and every mounted object resolve to routers of one kind, the
/// mount mounts at least one object, is not incomplete and its prefixes were read.
bool mount_link_resolved(const RouteState& state, const BindingCountOf& binding_count,
                         const MountLink& link);

}  // namespace zelvane::obligations::ts
