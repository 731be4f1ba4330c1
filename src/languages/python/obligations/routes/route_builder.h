// Turns one route-declaring call into route obligations: its path and methods, joined with every
// URL prefix its route object is served under.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "languages/python/obligations/context.h"
#include "languages/python/obligations/routes/route_objects.h"

namespace zelvane::obligations::python {

/// Records one found item per method and full path of the route `call` declares, or a caveat
/// when its path or methods cannot be read.
void emit_route_obligations(PyFileContext& context, TSNode call, const RouteMethods& methods,
                            std::string_view framework, const std::optional<std::string>& handler,
                            bool default_any, const std::vector<std::string>& prefix_keys);

/// `emit_route_obligations` with the prefix keys of the call: those of the routes lists that
/// name it, else that of its receiver object.
void declare_route(PyFileContext& context, TSNode call, const RouteMethods& methods,
                   std::string_view framework, const std::optional<std::string>& handler,
                   bool default_any);

/// "handler {}" with the positional argument at `index`, else the keyword `handler`, else the
/// keyword `endpoint`; none without one.
std::optional<std::string> route_handler_text(const PyFileContext& context, TSNode call,
                                              std::size_t index);

/// "handler {}" with the node's text.
std::string handler_text(const PyFileContext& context, TSNode node);

/// The framework assumed for a route on an object whose origin is not known.
std::string default_route_framework(const PyFileContext& context, const RouteMethods& methods);

}  // namespace zelvane::obligations::python
