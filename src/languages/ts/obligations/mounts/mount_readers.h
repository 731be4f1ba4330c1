// The route readers of TS/JS mounts and route objects: `use` and hono `route` mounts, fastify
// `register` plugins, hono `basePath` and `on`, fastify and hapi route objects, koa-router
// redirects, router options and the routers `new` creates. Each records into `RouteState` what
// it sees and gives a caveat, family route, for a shape it cannot read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "languages/ts/obligations/mounts/route_objects.h"
#include "languages/ts/obligations/mounts/route_state.h"

namespace zelvane::obligations::ts {

/// What the first argument of a mount stands for.
struct MountPaths {
  enum class Kind : std::uint8_t { NoPath, Paths, Unreadable };
  Kind kind = Kind::NoPath;
  std::vector<std::string> paths;  // for `Paths`
};

/// What a server or router constructor builds.
struct ServerConstructor {
  ServerKind kind = ServerKind::Express;
  bool is_router = false;
};

/// Appends a route with the receiver of the call being handled, and notes the file's server
/// frameworks as its detectors.
void record_route(RouteFileView& view, RouteState& routes, std::string_view method,
                  std::string_view path, std::uint32_t position,
                  std::optional<std::string> handler);

/// The kind and role of what the callee of `call` constructs (`express()`, `new Koa()`,
/// `Router()`, ...); none for anything that is no known server or router constructor.
std::optional<ServerConstructor> server_constructor_of(const RouteFileView& view,
                                                       const TsCall& call);

/// What a name given as the first argument of `use` stands for; `strict` when the receiver may
/// be a server object.
MountPaths prefix_of_name(const RouteFileView& view, std::string_view name, bool strict);

/// The object a mounted argument refers to; functions and middleware are no objects.
ObjectRef mounted_object_ref(const RouteFileView& view, TSNode expression);

/// The prefixes the first argument of a `use` call can stand for.
MountPaths mount_paths_of(const RouteFileView& view, TSNode expression, bool may_be_server,
                          std::uint32_t depth = 0);

/// express, koa and hono `use([path,] ...mounted)`.
void read_use(RouteFileView& view, RouteState& routes, TSNode call, std::uint32_t position,
              bool may_be_server);

/// `X.route(...)`: a hono sub-application mount, or fastify and hapi route objects.
void read_route_call(RouteFileView& view, RouteState& routes, TSNode call, std::uint32_t position);

/// `{ method, url | path, handler }` of fastify and hapi.
void read_route_object(RouteFileView& view, RouteState& routes, TSNode object,
                       std::uint32_t position);

/// fastify `register(plugin, options)`.
void read_fastify_register(RouteFileView& view, RouteState& routes, TSNode call,
                           std::uint32_t position);

/// hono `basePath(path)`: a new router under the base path.
void read_hono_base_path(RouteFileView& view, RouteState& routes, TSNode call,
                         std::uint32_t position);

/// hono `on(method(s), path, ...handlers)`.
void read_hono_on(RouteFileView& view, RouteState& routes, TSNode call, std::uint32_t position);

/// koa-router `redirect(source, destination[, code])`.
void read_redirect(RouteFileView& view, RouteState& routes, TSNode call, std::uint32_t position);

/// The options of a router created by `Router(...)`, `AutoRouter(...)` or `new Router(...)`.
void check_router_options(RouteFileView& view, std::optional<TSNode> options,
                          std::uint32_t position, bool koa_router);

/// A route-shaped call of a framework object's method that no route reader reads.
void check_framework_method(RouteFileView& view, TSNode call, std::string_view method,
                            std::uint32_t position);

/// Records the server or router a `new` expression or a call creates (`new Koa()`, `express()`,
/// `express.Router()`, `new Router({ prefix: "/api" })`) under the node's span key.
void record_new_router(RouteFileView& view, RouteState& routes, TSNode node);

/// Whether the callee's receiver may be a router.
bool may_be_router(const RouteFileView& view, TSNode call);

}  // namespace zelvane::obligations::ts
