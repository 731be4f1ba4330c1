// The reader of TS/JS calls that declare routes: `app.get('/users', list)`,
// `router.route('/x').post(h)`, `app.use('/api', api)`, `server.register(plugin, { prefix })`,
// `app.basePath('/v1')`, ... It records the route with its literal path and receiver, hands a
// mount or route-object shape to its reader, or gives a caveat saying why the call cannot be
// listed. Full paths are joined later from the recorded mounts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "languages/ts/obligations/mounts/route_objects.h"
#include "languages/ts/obligations/mounts/route_state.h"

namespace zelvane::obligations::ts {

/// Reads one call that reached the last phase of the call dispatch.
void check_route_call(RouteFileView& view, RouteState& routes, TSNode call);

/// Records a route per element of an array given as the path that is a path literal.
void record_route_paths(RouteFileView& view, RouteState& routes,
                        const std::vector<std::optional<TSNode>>& elements, std::string_view method,
                        std::uint32_t position, const std::optional<std::string>& handler);

/// hono `mount(path, app.fetch)`: the mounted application's routes cannot be listed.
void check_mounted_app(RouteFileView& view, TSNode call, std::uint32_t position);

/// koa-router `router.prefix(path)`.
void record_router_prefix(RouteFileView& view, RouteState& routes, TSNode call,
                          std::uint32_t position);

}  // namespace zelvane::obligations::ts
