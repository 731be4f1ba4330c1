// The web route objects a Python file builds (flask and quart applications and blueprints,
// fastapi applications and routers, starlette applications, routers and mounts, aiohttp
// applications and route tables), where each is mounted and under which prefix, read into the
// file's mount table before the route readers run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "languages/python/obligations/context.h"

namespace zelvane::obligations::python {

/// How the methods of a route are found.
enum class RouteMethodsKind : std::uint8_t { Verb = 0, FromCall = 1, Websocket = 2, Any = 3 };

/// The methods kind of a route-declaring method name; `name` is the method for `Verb`.
struct RouteMethods {
  RouteMethodsKind kind = RouteMethodsKind::Verb;
  std::string name;
};

/// What a constructor says about its own prefix and its route list.
struct RouterParams {
  std::optional<std::string> prefix_keyword;
  std::optional<std::size_t> prefix_position;
  std::optional<std::string> routes_keyword;
  std::optional<std::size_t> routes_position;
  bool must_be_mounted = false;
};

/// Reads the whole file's route objects and mounts into `context.mount_table` and resolves every
/// object's prefixes. Does nothing in a file that imports no supported web framework.
void flask_blueprint_routes(PyFileContext& context);

/// The Flask blueprints this file (at the root-relative `path`) and other files share: the one
/// blueprint the file builds and mounts nowhere, exported with its routes, and the blueprints
/// imported from modules of the application that the file registers, without a prefix, on an
/// application served at the root. The scan joins the two, so that a blueprint registered in
/// the usual layout (`app.register_blueprint(auth.bp)` with `from . import auth`) is served at
/// the paths its own file lists.
void note_blueprint_modules(PyFileContext& context, std::string_view path);

/// Reads a routes list given to `owner_key`; `under_prefix` for the routes of a `Mount`.
void read_routes_argument(PyFileContext& context, TSNode routes, const std::string& owner_key,
                          bool under_prefix);

/// The key of the known route object an expression denotes (`app.router` is `app`).
std::optional<std::string> route_object_key(const PyFileContext& context, TSNode node);
std::vector<std::string> route_object_keys(const PyFileContext& context, TSNode node);

/// `known_key`, else the key of a placeholder object named after the node's text.
std::string mount_object_name(PyFileContext& context, const std::optional<std::string>& known_key,
                              TSNode node, std::uint32_t line);

/// The framework and class of a web object constructor call.
std::optional<std::pair<std::string, std::string>> py_web_constructor(const PyFileContext& context,
                                                                      TSNode call);

RouterParams router_constructor_params(std::string_view framework, std::string_view class_name);

/// How a prefix argument is given, with its literal value or source text.
std::pair<PrefixKind, std::string> py_prefix_value(const PyFileContext& context,
                                                   std::optional<TSNode> node);

/// The first and last segments of a call's callee origin.
std::optional<std::pair<std::string, std::string>> py_constructor_parts(
    const PyFileContext& context, TSNode node);

/// Whether a call is a starlette or fastapi `Mount(...)`.
bool is_mount_call(const PyFileContext& context, TSNode node);

/// The methods kind of a route-declaring method name; none for any other name.
std::optional<RouteMethods> route_method_kind(std::string_view name);

}  // namespace zelvane::obligations::python
