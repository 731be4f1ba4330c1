/*
 * Turns one TS/JS call expression into a recorded route, a declared router prefix or a caveat
 * about what cannot be listed. `check_route_call` notes the object the call is made on in
 * `RouteState` and then tries a fixed sequence of readers; one that claims the call ends the
 * sequence, even when it recorded nothing. The indirect and detached readers replace that
 * receiver, because there the routing object is not the direct object of the call. How much is
 * reported depends on the origin of the object: a framework object is read directly, while an
 * unknown one needs support from the file's imports or the shape of the arguments.
 */
#include "languages/ts/obligations/mounts/route_calls.h"

#include <algorithm>
#include <array>

#include "languages/ts/obligations/mount_helpers.h"
#include "languages/ts/obligations/mounts/mount_readers.h"
#include "languages/ts/obligations/packages.h"

namespace zelvane::obligations::ts {
namespace {

constexpr std::string_view kPathNotLiteral = "route path is not a string literal";
constexpr std::string_view kIndirect =
    "a routing method is called through .call, .apply or .bind, so what it declares cannot be "
    "read";
constexpr std::string_view kDetached =
    "a routing method is called detached from its object, so what it declares cannot be read";

// A leading `*` counts as well, so the wildcard `'*'` is a path. A key such as `'etag'` or an
// empty string is not, which keeps lookups like `cache.get('key', fn)` out of the routes.
bool is_path_like(std::string_view text) {
  return !text.empty() && (text.front() == '/' || text.front() == '*');
}

// `#` starts a Node subpath import, `.` a relative one and `/` an absolute one. None of these
// names an outside package that could be blamed for a route-shaped call.
bool is_local_package(std::string_view package) {
  return package.empty() || package.front() == '#' || package.front() == '.' ||
         package.front() == '/';
}

bool is_spread(const RouteFileView& view, TSNode node) {
  return ts_kind(node, view.source) == TsKind::SpreadElement;
}

// A spread may stand for any number of values, so it is answered like an argument that is not a
// literal.
std::optional<std::string> literal_argument(const RouteFileView& view, TSNode argument) {
  if (is_spread(view, argument)) return std::nullopt;
  return ts_string_literal_value(argument, view.source);
}

void caveat(RouteFileView& view, std::uint32_t position, std::string_view text) {
  view.push_route_caveat(view.line_of(position), std::string(text));
}

// The member `X.m` a stripped expression is: its object and its static property name.
struct MemberView {
  // `node` is kept because origin and reference lookups on `object` take it as the holder of that
  // expression.
  TSNode node{};
  TSNode object{};
  std::optional<std::string> name;
  // Can be true while `name` is set, as for `app['get']`, so a method that is really unreadable
  // needs both tests: computed and without a name.
  bool computed = false;
};

std::optional<MemberView> member_view(const RouteFileView& view, TSNode expression) {
  const auto node = ts_as_member(expression);
  if (!node) return std::nullopt;
  const auto member = ts_member(*node);
  if (!member) return std::nullopt;
  return MemberView{*node, member->object, ts_member_static_name(*node, view.source),
                    member->kind == TsKind::ComputedMemberExpression};
}

bool is_framework_origin(const ObjectOrigin& origin) {
  return std::holds_alternative<ServerFrameworkOrigin>(origin);
}
bool is_unknown_origin(const ObjectOrigin& origin) {
  return std::holds_alternative<UnknownOrigin>(origin);
}

// Decides whether a first argument that is neither a string literal nor an array deserves a
// caveat. Without a framework import, a framework object or a last argument that may be a handler,
// the call is passed over silently, since it is probably no route at all.
bool path_caveat_applies(const RouteFileView& view, TSNode call,
                         const std::optional<MemberView>& member) {
  if (view.imports_server_framework()) return true;
  if (member && is_framework_origin(origin_of_expression(view, member->object, member->node)))
    return true;
  return last_argument_may_hold_handler(call, view.source);
}

// The route arguments of `X.m.call(this, ...)` or of the array of `X.m.apply(this, [...])`.
void read_indirect_route(RouteFileView& view, RouteState& routes, const HttpMethod& method,
                         bool on_framework, const std::vector<TSNode>& arguments,
                         std::uint32_t position) {
  // A route needs a path and at least one handler; anything shorter is dropped without a caveat.
  if (arguments.size() < 2) return;
  const auto path = literal_argument(view, arguments.front());
  if (!path) {
    caveat(view, position, kIndirect);
    return;
  }
  if (!is_path_like(*path)) return;
  // Methods not marked `common` are declared by some frameworks alone, so they are recorded just
  // for an object known to come from a framework. For an unknown object the call becomes a caveat.
  if (!method.common && !on_framework) {
    caveat(view, position, kIndirect);
    return;
  }
  const TSNode last = arguments.back();
  // The last argument supplies the handler name. A spread there still records the route, but
  // without a name.
  record_route(view, routes, method.method, *path, position,
               is_spread(view, last) ? std::nullopt : ts_callee_name(last, view.source));
}

// Step 2: `X.m.call(...)`, `X.m.apply(...)`, `X.m.bind(...)`. Answers whether it read the call.
bool check_indirect_call(RouteFileView& view, RouteState& routes, TSNode call, const TsCall& parts,
                         const std::optional<MemberView>& callee, std::uint32_t position) {
  if (!callee || !callee->name ||
      (*callee->name != "call" && *callee->name != "apply" && *callee->name != "bind")) {
    return false;
  }
  const auto method_member = member_view(view, callee->object);
  if (!method_member || !method_member->name) return false;
  const std::string& m = *method_member->name;
  const auto method = http_method_of(m);
  const bool mounting = m == "register" || m == "route" || m == "use";
  if (!method && !mounting) return false;
  const ObjectOrigin origin =
      origin_of_expression(view, method_member->object, method_member->node);
  // An object of unknown origin is accepted when the file imports a server framework. Otherwise
  // the call is left to the later steps, as `.call` and `.apply` are common on ordinary functions.
  if (!is_framework_origin(origin) &&
      !(is_unknown_origin(origin) && view.imports_server_framework())) {
    return false;
  }
  // For `app.get.call(app, '/x', h)` the receiver set by `check_route_call` stands for `app.get`.
  // It has to become `app` before a route is recorded, or the route would hang on the wrong
  // object.
  routes.receiver = object_ref_of(view, method_member->object, method_member->node);
  routes.receiver_unknown = is_unknown_origin(origin);

  if (*callee->name == "bind") {
    // A bind whose start is listed in `bind_call_starts` is claimed without a caveat; any other
    // bind result is not followed, so it gets one.
    if (!view.bound.bind_call_starts.contains(ts_start(call))) caveat(view, position, kIndirect);
    return true;
  }
  // Past this point `*method` is dereferenced. That is valid because the name was either an HTTP
  // method or one of the mounting names, and the latter leave here.
  if (mounting) {
    caveat(view, position, kIndirect);
    return true;
  }
  if (*callee->name == "call") {
    // Drops the `this` argument: `.call(app, '/x', h)` leaves `'/x', h`. With no arguments the
    // offset is 0, since stepping past the end of an empty vector would be undefined behaviour.
    const std::vector<TSNode> arguments(parts.arguments.begin() + (parts.arguments.empty() ? 0 : 1),
                                        parts.arguments.end());
    read_indirect_route(view, routes, *method, is_framework_origin(origin), arguments, position);
    return true;
  }
  // For `.apply` the route arguments can be read when the second argument is an array literal. A
  // variable or a spread in that place falls through to the caveat at the end.
  if (parts.arguments.size() >= 2 && !is_spread(view, parts.arguments[1]) &&
      ts_kind(ts_unwrap_expression(parts.arguments[1]), view.source) == TsKind::ArrayExpression) {
    std::vector<TSNode> arguments;
    bool holes = false;
    for (const auto& element : ts_array_elements(ts_unwrap_expression(parts.arguments[1]))) {
      if (element) {
        arguments.push_back(*element);
      } else {
        // A hole takes up a position without an expression. Skipping it would shift what follows,
        // so `['/x', , h]` is reported instead of read.
        holes = true;
      }
    }
    if (!holes) {
      read_indirect_route(view, routes, *method, is_framework_origin(origin), arguments, position);
      return true;
    }
  }
  caveat(view, position, kIndirect);
  return true;
}

// Step 3: a routing method called on an object.
void check_routing_method(RouteFileView& view, RouteState& routes, TSNode call, const TsCall& parts,
                          const MemberView& callee, const HttpMethod& method,
                          std::uint32_t position) {
  const auto handler = last_argument_name(call, view.source);
  const auto& arguments = parts.arguments;

  // In `router.route('/x').post(h)` the path belongs to the `route` call and the arguments of
  // `post` are handlers. This has to come before the argument checks below, where a call with a
  // single argument would be dropped.
  if (const auto chain_path = ts_find_route_chain(callee.object, view.source)) {
    const auto path = literal_argument(view, *chain_path);
    if (!path) {
      caveat(view, position, kPathNotLiteral);
    } else {
      record_route(view, routes, method.method, *path, position, handler);
    }
    return;
  }
  // The same chain kept in a variable: `const r = router.route('/x'); r.get(h)`. The map holds the
  // path, or an empty optional when the path was not a literal. A name bound more than once is not
  // looked up, because it may refer to another value by now.
  if (const auto root = method_chain_root(callee.object, view.source);
      root && !view.bound_more_than_once(*root)) {
    if (const auto chain = view.bound.route_chain_values.find(*root);
        chain != view.bound.route_chain_values.end()) {
      if (!chain->second) {
        caveat(view, position, kPathNotLiteral);
      } else {
        record_route(view, routes, method.method, *chain->second, position, handler);
      }
      return;
    }
  }
  const ObjectOrigin origin = origin_of_expression(view, callee.object, callee.node);
  // With `app.get(...args)` neither the path nor the handlers can be located, so the call is
  // reported unless its object is known to be a plain value.
  if (!arguments.empty() && is_spread(view, arguments.front())) {
    if (!std::holds_alternative<NotObjectOrigin>(origin)) caveat(view, position, kPathNotLiteral);
    return;
  }

  // Either the call is read as a framework call, or it may only give a candidate caveat.
  bool framework = false;
  // When set, the call can at most produce this caveat and never a route. `candidate_check`
  // decides whether that still happens when the first argument is not a string literal.
  std::optional<std::string> candidate;
  bool candidate_check = false;
  if (std::holds_alternative<NotObjectOrigin>(origin)) return;
  if (is_framework_origin(origin)) {
    framework = true;
  } else if (const auto* module = std::get_if<ModuleOrigin>(&origin)) {
    candidate = "route-shaped call on an object from " + module->package +
                ", which is not a known server framework";
    candidate_check = last_argument_is_handler_expression(call);
  } else {
    // On an object of unknown origin, calls whose trailing arguments are plain options or static
    // data look like client requests or lookups rather than routes, so they are dropped before any
    // guess about the file.
    if (arguments.empty()) return;
    if (trailing_arguments_are_plain_options(call, view.source)) return;
    if (trailing_arguments_are_static(call, view.source)) return;
    if (view.imports_server_framework()) {
      framework = true;
    } else {
      // Without a framework import the evidence is weaker. An object imported from a local module,
      // or a file with no outside package to blame, is still read as a framework call, because the
      // router may have been built elsewhere: `import { app } from './app'`. Otherwise the first
      // outside package is named in a caveat.
      const TSNode root = ts_unwrap_expression(ts_chain_root(callee.object));
      const std::string_view root_name = ts_reference_name(root, view.source);
      const auto root_import = root_name.empty() ? std::nullopt : view.import_binding_of(root_name);
      const auto blamed = std::find_if(
          view.import_packages.begin(), view.import_packages.end(), [](const std::string& package) {
            return !is_local_package(package) && !is_node_builtin(package);
          });
      if ((root_import && is_local_package(root_import->package)) ||
          blamed == view.import_packages.end()) {
        framework = true;
      } else {
        candidate = "route-shaped call on an object of unknown origin, in a file that imports " +
                    *blamed + " and no server framework";
        candidate_check = last_argument_may_hold_handler(call, view.source);
      }
    }
  }
  // Takes back the framework reading when the method is not a common one and the object is merely
  // unknown. If the last argument cannot hold a handler, not even a caveat is given.
  if (framework && !method.common && !is_framework_origin(origin)) {
    framework = false;
    if (!last_argument_may_hold_handler(call, view.source)) return;
    candidate = "route-shaped call to ." + *callee.name +
                "() on an object of unknown origin; only some frameworks declare " + method.method +
                " routes this way";
    candidate_check = true;
  }

  // A single argument cannot be both path and handler; `app.get('etag')` in express, for instance,
  // reads a setting.
  if (arguments.size() < 2) return;
  const auto first = ts_string_literal_value(arguments.front(), view.source);
  if (candidate) {
    // A literal first argument must look like a path and be followed by more than plain options.
    // One that is not a literal depends on `candidate_check`. So `client.get('key', cb)` stays
    // silent, while `client.get('/x', cb)` is reported.
    if ((first && is_path_like(*first) &&
         !trailing_arguments_are_plain_options(call, view.source)) ||
        (!first && candidate_check)) {
      caveat(view, position, *candidate);
    }
    return;
  }
  if (first) {
    if (is_path_like(*first)) {
      // koa-router allows a route name ahead of the path. In `router.get('user', '/users/:id', h)`
      // the first literal is no path, there are three arguments, and so the second one is
      // recorded.
      record_route(view, routes, method.method, *first, position, handler);
    } else if (arguments.size() >= 3) {
      const auto second = literal_argument(view, arguments[1]);
      if (second && is_path_like(*second)) {
        record_route(view, routes, method.method, *second, position, handler);
      }
    }
    return;
  }
  const TSNode stripped = ts_unwrap_expression(arguments.front());
  if (ts_kind(stripped, view.source) == TsKind::ArrayExpression) {
    // Each readable path in the array becomes a route of its own, with the same method and
    // handler.
    record_route_paths(view, routes, ts_array_elements(stripped), method.method, position, handler);
  } else if (path_caveat_applies(view, call, callee)) {
    caveat(view, position, kPathNotLiteral);
  }
}

// Step 4: a method taken off its object and called on its own. Answers whether it read it.
bool check_detached_method(RouteFileView& view, RouteState& routes, TSNode call,
                           const TsCall& parts) {
  // Covers `const { get } = app; get('/x', h)`: the called name is looked up among the aliases of
  // members taken off an object. A name bound more than once is skipped, as it may not be that
  // member at the time of the call.
  const std::string_view name = ts_unwrapped_reference_name(parts.callee, parts.node, view.source);
  if (name.empty() || view.bound_more_than_once(name)) return false;
  const auto alias = view.bound.member_aliases.find(name);
  if (alias == view.bound.member_aliases.end()) return false;
  const MemberAlias& taken = alias->second;
  const std::uint32_t start = ts_start(call);

  ObjectOrigin origin = UnknownOrigin{};
  // No object name is known for the member, so the framework import is the sole reason to read the
  // call, and the route gets an unknown receiver.
  if (!taken.object) {
    if (!view.imports_server_framework()) return false;
    routes.receiver = UnknownObject{};
  } else {
    origin = origin_of_name(view, *taken.object);
    // Answering false here lets the express.static and framework steps still look at the call.
    if (std::holds_alternative<ModuleOrigin>(origin) ||
        std::holds_alternative<NotObjectOrigin>(origin) ||
        (is_unknown_origin(origin) && !view.imports_server_framework())) {
      return false;
    }
    routes.receiver = ObjectName{*taken.object, start};
  }
  routes.receiver_unknown = is_unknown_origin(origin);

  const auto method = http_method_of(taken.property);
  // The alias is known but names no HTTP method. The call is claimed in either case, so later
  // steps do not see it; the caveat is kept for names that can declare or mount routes.
  if (!method) {
    if (taken.property == "on" || taken.property == "use" || taken.property == "route" ||
        taken.property == "register") {
      caveat(view, start, kDetached);
    }
    return true;
  }
  if (parts.arguments.size() < 2) return true;  // a path and at least one handler
  const auto path = literal_argument(view, parts.arguments.front());
  if (!path) {
    caveat(view, start, kPathNotLiteral);
    return true;
  }
  // An uncommon method on an object of unknown origin is dropped silently here, whereas
  // `check_routing_method` may give a caveat for it.
  if (is_path_like(*path) && (method->common || is_framework_origin(origin))) {
    record_route(view, routes, method->method, *path, start, last_argument_name(call, view.source));
  }
  return true;
}

// Step 5: `express.static(dir)`. Answers whether it read the call.
bool check_express_static(RouteFileView& view, TSNode call, const TsCall& parts,
                          const std::optional<MemberView>& callee, std::uint32_t position) {
  // Two forms are accepted: the member `static` on the express module, and a named import such as
  // `import { static as serve } from 'express'`, which is matched by its imported name and not by
  // the local one.
  bool is_static = callee && callee->name == "static" && view.is_express_module(callee->object);
  if (!callee) {
    const std::string_view name =
        ts_unwrapped_reference_name(parts.callee, parts.node, view.source);
    if (!name.empty() && !view.bound_more_than_once(name)) {
      const auto binding = view.import_binding_of(name);
      is_static = binding && binding->package == "express" && binding->imported == "static";
    }
  }
  if (!is_static) return false;
  // A missing directory and one that is not a string literal share the second wording.
  const auto directory =
      parts.arguments.empty() ? std::nullopt : literal_argument(view, parts.arguments.front());
  caveat(view, position,
         directory ? "files under \"" + *directory +
                         "\" are served by express.static; their paths cannot be enumerated"
                   : std::string("files are served by express.static from a directory that is "
                                 "not a string literal; their paths cannot be enumerated"));
  (void)call;
  return true;
}

// Step 6: `app[verb]('/x', h)`.
void check_computed_method(RouteFileView& view, TSNode call, const TsCall& parts,
                           const MemberView& callee) {
  const auto& arguments = parts.arguments;
  if (arguments.size() < 2 || is_spread(view, arguments.front())) return;
  // Some argument after the first has to be able to hold a handler: a spread, anything other than
  // an object literal, or an object literal with a `handler` property. So `store[key]('/x', { a: 1
  // })` is not reported, but `app[verb]('/x', { handler: h })` is.
  const bool handler_like =
      std::any_of(arguments.begin() + 1, arguments.end(), [&](TSNode argument) {
        if (is_spread(view, argument)) return true;
        const TSNode stripped = ts_unwrap_expression(argument);
        return ts_kind(stripped, view.source) != TsKind::ObjectExpression ||
               ts_object_property_value(stripped, "handler", view.source).has_value();
      });
  if (!handler_like) return;
  const ObjectOrigin origin = origin_of_expression(view, callee.object, callee.node);
  if (std::holds_alternative<NotObjectOrigin>(origin)) return;
  const auto first = ts_string_literal_value(arguments.front(), view.source);
  // A literal path is enough by itself. Any other first argument needs a framework import or a
  // framework object, since calls like `table[key](a, b)` are ordinary code.
  if ((first && is_path_like(*first)) ||
      (!first && (view.imports_server_framework() || is_framework_origin(origin)))) {
    caveat(view, ts_start(call), "route method is computed");
  }
}

bool imports_koa_router(const RouteFileView& view) {
  return view.imports("koa-router") || view.imports("@koa/router");
}

// Step 7: the framework methods that mount, prefix, redirect or configure routers.
void check_framework_methods(RouteFileView& view, RouteState& routes, TSNode call,
                             const TsCall& parts, const std::optional<MemberView>& callee,
                             std::uint32_t position) {
  // Without a framework import nothing is read by method name alone, except `use` on an object of
  // unknown origin. Other names need an object that is known to come from a framework.
  if (!view.imports_server_framework()) {
    if (!callee || !callee->name) return;
    const ObjectOrigin origin = origin_of_expression(view, callee->object, callee->node);
    if (*callee->name == "use" && (is_unknown_origin(origin) || is_framework_origin(origin))) {
      read_use(view, routes, call, position, is_framework_origin(origin));
    } else if (is_framework_origin(origin)) {
      check_framework_method(view, call, *callee->name, position);
    }
    return;
  }
  if (!callee) {
    const std::string_view name =
        ts_unwrapped_reference_name(parts.callee, parts.node, view.source);
    if (name == "Router" || name == "AutoRouter") {
      // A bare factory call declares no route but may carry options. The last argument tells
      // `check_router_options` whether the call builds a koa router.
      const auto built = server_constructor_of(view, parts);
      check_router_options(
          view, parts.arguments.empty() ? std::nullopt : std::optional<TSNode>(parts.arguments[0]),
          position, built && built->kind == ServerKind::Koa && built->is_router);
    }
    return;
  }
  if (!callee->name) return;
  const std::string& name = *callee->name;
  // Several names below are tied to one library. When that library is not imported, `on`, `mount`,
  // `prefix` and `redirect` fall through to `check_framework_method` at the end.
  if (name == "on" && view.imports("hono")) return read_hono_on(view, routes, call, position);
  if (name == "use") {
    const ObjectOrigin origin = origin_of_expression(view, callee->object, callee->node);
    // The last argument is also true for an unknown origin here, unlike in the branch without a
    // framework import, because the import makes it plausible that the object is a router.
    return read_use(view, routes, call, position,
                    is_framework_origin(origin) || is_unknown_origin(origin));
  }
  if (name == "route") return read_route_call(view, routes, call, position);
  if (name == "mount" && view.imports("hono")) return check_mounted_app(view, call, position);
  if (name == "prefix" && imports_koa_router(view)) {
    return record_router_prefix(view, routes, call, position);
  }
  if (name == "register") return read_fastify_register(view, routes, call, position);
  if (name == "basePath") {
    // hono's prefix is followed into the routes. For any other framework the literal, if there is
    // one, just goes into a caveat.
    if (view.imports("hono")) return read_hono_base_path(view, routes, call, position);
    const auto literal =
        parts.arguments.empty() ? std::nullopt : literal_argument(view, parts.arguments[0]);
    caveat(view, position, mount_prefix_caveat(literal));
    return;
  }
  if (name == "redirect" && imports_koa_router(view)) {
    return read_redirect(view, routes, call, position);
  }
  check_framework_method(view, call, name, position);
}

}  // namespace

void check_route_call(RouteFileView& view, RouteState& routes, TSNode call) {
  const auto parts = ts_call(call);
  // `new Router()` and tagged templates are call-like nodes that cannot declare a route in the
  // shapes read below.
  if (!parts || parts->is_new || parts->tagged) return;
  const auto callee = member_view(view, parts->callee);
  const std::uint32_t position = ts_call_name_position(call, view.source).start;

  // The receiver is set anew for each call that gets this far, so a route is not attached to the
  // object of an earlier one. A call without a member callee has no object, and its flag is false
  // because no origin was looked up.
  if (callee) {
    routes.receiver = object_ref_of(view, callee->object, callee->node);
    routes.receiver_unknown =
        is_unknown_origin(origin_of_expression(view, callee->object, callee->node));
  } else {
    routes.receiver = UnknownObject{};
    routes.receiver_unknown = false;
  }
  if (check_indirect_call(view, routes, call, *parts, callee, position)) return;
  if (callee && callee->name) {
    if (const auto method = http_method_of(*callee->name)) {
      // Returns even when nothing was recorded, so a method such as `get` is never read a second
      // time by the steps below.
      check_routing_method(view, routes, call, *parts, *callee, *method, position);
      return;
    }
  }
  if (check_detached_method(view, routes, call, *parts)) return;
  if (check_express_static(view, call, *parts, callee, position)) return;
  // There is no return after this step, yet the call is not read twice: `check_framework_methods`
  // leaves at once when a member callee has no static name.
  if (callee && callee->computed && !callee->name) {
    check_computed_method(view, call, *parts, *callee);
  }
  check_framework_methods(view, routes, call, *parts, callee, position);
}

// Works in two passes so that an array without any path gives at most one caveat. With `['/a', x,
// 'b']`, `/a` is recorded, `x` gives a caveat and `'b'` is ignored; `[x, y]` gives a single
// caveat, and `['b']` gives nothing.
void record_route_paths(RouteFileView& view, RouteState& routes,
                        const std::vector<std::optional<TSNode>>& elements, std::string_view method,
                        std::uint32_t position, const std::optional<std::string>& handler) {
  std::vector<std::optional<std::string>> paths;
  bool any_path = false;
  bool any_none = false;
  for (const auto& element : elements) {
    // An array hole declares nothing and does not count as an unreadable path.
    if (!element) continue;
    paths.push_back(literal_argument(view, *element));
    any_path = any_path || (paths.back() && is_path_like(*paths.back()));
    any_none = any_none || !paths.back();
  }
  if (!any_path) {
    if (any_none) caveat(view, position, kPathNotLiteral);
    return;
  }
  for (const auto& path : paths) {
    if (!path) {
      caveat(view, position, kPathNotLiteral);
    } else if (is_path_like(*path)) {
      record_route(view, routes, method, *path, position, handler);
    }
  }
}

void check_mounted_app(RouteFileView& view, TSNode call, std::uint32_t position) {
  const auto parts = ts_call(call);
  // Both a path and an application are required, and the object must possibly be a router, since
  // `mount` is a common method name elsewhere.
  if (!parts || parts->arguments.size() < 2 || !may_be_router(view, call)) return;
  const auto path = literal_argument(view, parts->arguments.front());
  caveat(view, position,
         path ? "requests under \"" + *path +
                    "\" are handled by a mounted application, whose routes cannot be enumerated"
              : std::string("requests under a path that is not a string literal are handled by a "
                            "mounted application, whose routes cannot be enumerated"));
}

// `call` must be a node that `ts_call` can read, as its result is used unchecked;
// `check_framework_methods` passes such a node.
void record_router_prefix(RouteFileView& view, RouteState& routes, TSNode call,
                          std::uint32_t position) {
  if (!may_be_router(view, call)) return;
  const auto parts = ts_call(call);
  PrefixDecl declared;
  // `prefix` stays empty when the argument is missing or not a literal. The declaration is pushed
  // anyway, so the fact that this router has a prefix is not lost.
  if (!parts->arguments.empty()) declared.prefix = literal_argument(view, parts->arguments[0]);
  const auto callee = member_view(view, parts->callee);
  declared.target =
      callee ? object_ref_of(view, callee->object, callee->node) : ObjectRef{UnknownObject{}};
  declared.line = view.line_of(position);
  routes.prefix_decls.push_back(std::move(declared));
}

}  // namespace zelvane::obligations::ts
