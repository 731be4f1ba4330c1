// The Python constructs that declare web routes, call by call: route constructors, decorators,
// registration methods of flask, flask_restful, fastapi, starlette, aiohttp and django, and the
// servers and mounts whose routes cannot be listed.
#pragma once

#include <optional>
#include <string>

#include "languages/python/obligations/context.h"
#include "languages/python/obligations/routes/route_objects.h"

namespace zelvane::obligations::python {

/// Reads one call for the routes it declares or the caveats it calls for.
void read_route_call(PyFileContext& context, TSNode call);

/// A decorator call whose callee is a name standing for a route method (`get = app.get`);
/// true when it recorded routes.
bool aliased_route_decorator(PyFileContext& context, TSNode call,
                             const std::optional<std::string>& handler, bool default_any);

/// A route-declaring method call on `receiver`, read by what the receiver resolves to.
void route_on_object(PyFileContext& context, TSNode call, TSNode receiver,
                     const RouteMethods& methods, const std::optional<std::string>& handler,
                     bool default_any);

/// What an expression stands for when it is a route-declaring method of an object.
std::optional<RouteAlias> route_alias_of(PyFileContext& context, TSNode expr);

/// The routes a decorated function or class declares through its decorators.
void read_route_decorators(PyFileContext& context, TSNode definition,
                           const std::vector<TSNode>& decorators);

}  // namespace zelvane::obligations::python
