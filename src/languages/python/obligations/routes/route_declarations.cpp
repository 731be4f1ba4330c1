/*
 * Sorts Python calls and decorators by how they declare web routes, and records a route where one
 * can be read or a caveat where it cannot. Calls enter through read_route_call, which looks at the
 * callee's import origin, then at a callee that is itself a call, then at a method on a receiver;
 * decorators enter through read_route_decorators. Receivers are sorted by resolve_route_object
 * into web app, known non-app or unknown, and the unknown ones need further evidence. The shared
 * state is the PyFileContext: its route aliases and included list names must be filled before the
 * calls that depend on them are read.
 */
#include "languages/python/obligations/routes/route_declarations.h"

#include <cctype>

#include "languages/python/obligations/ast.h"
#include "languages/python/obligations/routes/django_entries.h"
#include "languages/python/obligations/routes/route_builder.h"
#include "languages/python/obligations/routes/routes.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::one_of;

constexpr std::string_view kUnknownOrigin =
    "a route may be declared on an object whose origin is not known in this file";

// What a receiver resolves to: a web object of a framework, another known value, or unknown.
struct RouteObject {
  PyObjectKind kind = PyObjectKind::Unknown;
  // Filled for a web app found by nested resolution and empty otherwise; route_on_object passes it
  // on as the route's framework.
  std::string framework;
};

// The nested resolver goes first because its answer carries the framework along with the kind.
// Failing that, the guarded resolver supplies a kind alone, which separates NotAnApp, a receiver
// to ignore, from Unknown, where callers weigh other evidence.
RouteObject resolve_route_object(PyFileContext& context, TSNode node) {
  PyValue value = py_resolve_value_nested(context, node);
  if (value.kind == PyValue::Kind::WebApp) return {PyObjectKind::WebApp, value.text};
  return {py_resolve_value_guarded(context, node), ""};
}

void route_caveat(PyFileContext& context, std::string text, std::uint32_t line) {
  push_caveat(context, std::move(text), line, Family::Route);
}

// `what` names the construct or keyword that carries the prefix, so add_static gives "routes are
// mounted under a prefix (add_static); listed paths under it are relative".
void prefix_caveat(PyFileContext& context, std::string_view what, std::uint32_t line) {
  route_caveat(context,
               "routes are mounted under a prefix (" + std::string(what) +
                   "); listed paths under it are relative",
               line);
}

// Tells a leading HTTP method from a leading path, which decides where the handler argument sits.
// Case is ignored, so 'get' matches as well as 'GET', and '*' counts as a method; '/users' or a
// non-literal argument does not.
bool is_method_literal(const PyFileContext& context, TSNode node) {
  auto value = py_string_value(node, context.source);
  if (!value) return false;
  std::string upper = *value;
  // toupper is undefined for negative values other than EOF, and a plain char holding a non-ASCII
  // byte may be negative, hence the cast to unsigned char.
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return one_of(upper, {"*", "GET", "PUT", "POST", "HEAD", "PATCH", "TRACE", "DELETE", "OPTIONS"});
}

std::optional<std::string> first_argument_handler(const PyFileContext& context, TSNode call) {
  CallArguments arguments = py_call_arguments(context, call);
  if (arguments.positional.empty()) return std::nullopt;
  return handler_text(context, arguments.positional.front());
}

// A second positional argument wins over the `endpoint` keyword: `Route('/users', list_users)`
// gives list_users and `Route('/x', endpoint=f)` gives f. With neither, the route is still
// declared, without a handler.
void starlette_route_entry(PyFileContext& context, TSNode call, bool websocket) {
  CallArguments arguments = py_call_arguments(context, call);
  std::optional<std::string> handler;
  if (arguments.positional.size() >= 2)
    handler = handler_text(context, arguments.positional[1]);
  else if (auto endpoint = py_keyword_argument(arguments, "endpoint"))
    handler = handler_text(context, *endpoint);
  declare_route(
      context, call,
      RouteMethods{websocket ? RouteMethodsKind::Websocket : RouteMethodsKind::FromCall, ""},
      "starlette", handler, false);
}

void method_route_registration(PyFileContext& context, TSNode call, std::string_view name,
                               std::string_view framework) {
  // A name that route_method_kind does not know falls back to FromCall, which leaves the methods
  // to the call's own arguments.
  RouteMethods methods =
      route_method_kind(name).value_or(RouteMethods{RouteMethodsKind::FromCall, ""});
  declare_route(context, call, methods, framework, route_handler_text(context, call, 1), false);
}

// aiohttp and starlette share the name add_route but order the arguments differently.
// `add_route('*', '/any', h)` opens with a method, so the handler is at index 2;
// `add_route('/any', h)` has it at index 1 and is accepted if `reach` says that a web app or
// framework is in play.
void add_route_registration(PyFileContext& context, TSNode call, bool reach) {
  CallArguments arguments = py_call_arguments(context, call);
  RouteMethods from_call{RouteMethodsKind::FromCall, ""};
  if (!arguments.positional.empty() && is_method_literal(context, arguments.positional.front()))
    declare_route(context, call, from_call, "aiohttp", route_handler_text(context, call, 2), false);
  else if (reach)
    declare_route(context, call, from_call, "starlette", route_handler_text(context, call, 1),
                  false);
  else
    route_caveat(context, std::string(kUnknownOrigin), syntax::node_line(call));
}

// The view is the third positional argument, after rule and endpoint, or else the `view_func`
// keyword, so `add_url_rule('/f', 'f', f)` and `add_url_rule('/f', view_func=f)` find the same
// handler.
void flask_url_rule(PyFileContext& context, TSNode call) {
  CallArguments arguments = py_call_arguments(context, call);
  std::optional<TSNode> view = arguments.positional.size() >= 3
                                   ? std::optional<TSNode>(arguments.positional[2])
                                   : py_keyword_argument(arguments, "view_func");
  std::optional<std::string> handler;
  // Set for a class-based view such as `V.as_view('v')` when no `methods` argument narrows it: the
  // route is then listed as ANY, while `methods=['POST']` makes it POST. A plain function leaves
  // this false and is listed as GET.
  bool default_any = false;
  if (view) {
    handler = handler_text(context, *view);
    auto parts = node_kind(*view) == "call" ? py_method_call_parts(context, *view) : std::nullopt;
    default_any = parts && parts->second == "as_view" &&
                  !py_keyword_argument(arguments, "methods").has_value();
  }
  declare_route(context, call, RouteMethods{RouteMethodsKind::FromCall, ""}, "flask", handler,
                default_any);
  // `app.add_url_rule("/", endpoint="index")` names a URL for an endpoint whose view is bound
  // elsewhere, most often by a route of the same path.
  if (!view) context.found.endpoint_route_lines.push_back(syntax::node_line(call));
}

// Two shapes share this name. A leading string is a path, as in `app.router.add_resource('/r')`; a
// leading class is the flask_restful shape, which lists its paths after the class.
void flask_add_resource(PyFileContext& context, TSNode call, bool known) {
  CallArguments arguments = py_call_arguments(context, call);
  std::uint32_t line = syntax::node_line(call);
  // `known` changes the wording alone: either way no route is recorded, because the call names
  // neither a method nor a handler.
  if (!arguments.positional.empty() && node_kind(arguments.positional.front()) == "string") {
    route_caveat(context,
                 known ? "route is added through a resource object" : std::string(kUnknownOrigin),
                 line);
    return;
  }
  // Without one of these imports nothing ties the first argument to a resource class, so the paths
  // are not read.
  if (!imports_module(context, "flask_restful") && !imports_module(context, "flask_restx") &&
      !imports_module(context, "flask_restplus")) {
    route_caveat(context, std::string(kUnknownOrigin), line);
    return;
  }
  add_detector(context, Family::Route, "flask");
  std::optional<std::string> handler = first_argument_handler(context, call);
  // Index 0 is the resource class and each later argument is a path of its own.
  // `add_resource(Item, '/items', '/items/<id>')` records "ANY /items" and "ANY /items/<id>", both
  // with handler Item; a non-literal path leaves a caveat and does not stop the rest.
  for (std::size_t index = 1; index < arguments.positional.size(); ++index) {
    if (auto path = py_string_value(arguments.positional[index], context.source))
      push_found(context, "ANY " + *path, std::nullopt, handler, line, Family::Route);
    else
      route_caveat(context, "route path is not a string literal", line);
  }
}

// `first` and `last` are the end segments of `origin`. The http case needs the whole origin, since
// other modules of that package share the first segment. For wsgiref just make_server counts here;
// its server classes are left to is_other_server.
bool is_raw_http_server(std::string_view origin, std::string_view first, std::string_view last) {
  if (first == "http" && origin.starts_with("http.server.") &&
      ((last.ends_with("Server") && last.size() > 5) || last == "test"))
    return true;
  if ((first == "socketserver" || first == "SocketServer") && last.ends_with("Server")) return true;
  return first == "wsgiref" && last == "make_server";
}

bool is_other_server(std::string_view origin, std::string_view first, std::string_view last) {
  if (first == "xmlrpc" && origin.starts_with("xmlrpc.server.") &&
      (last.ends_with("Server") || last.ends_with("CGIXMLRPCRequestHandler")))
    return true;
  if (first == "socket" && last == "create_server") return true;
  if (first == "wsgiref" && last.ends_with("Server")) return true;
  if (origin.starts_with("wsgiref.handlers.") && last.ends_with("Handler")) return true;
  if (first == "asyncio" && (last == "start_server" || last == "start_unix_server")) return true;
  if (first == "multiprocessing" && last == "Listener") return true;
  // The dots on both sides require `managers` to be a whole inner segment, as in
  // `multiprocessing.managers.BaseManager`.
  return origin.find(".managers.") != std::string_view::npos && last.ends_with("Manager");
}

// Stage 1: by the callee's import origin.
void read_by_origin(PyFileContext& context, TSNode call, TSNode function) {
  // The origin is a dotted import path such as `asyncio.start_server`; a callee without one is
  // left to the later stages.
  auto origin = py_object_origin(context, function);
  if (!origin) return;
  std::string_view first = py_first_segment(*origin);
  std::string_view last = py_last_segment(*origin);
  std::uint32_t line = syntax::node_line(call);
  if (first == "starlette" || first == "fastapi") {
    if (one_of(last, {"Route", "APIRoute"})) return starlette_route_entry(context, call, false);
    if (one_of(last, {"WebSocketRoute", "APIWebSocketRoute"}))
      return starlette_route_entry(context, call, true);
    if (last == "Host") return prefix_caveat(context, "Host", line);
    // No caveat is due for a Mount here: entries of a list given to it are listed with its path in
    // front, as /api/users for `Mount('/api', routes=api)`.
    if (last == "Mount") return;
  }
  if (first == "django") {
    if (one_of(last, {"url", "re_path"})) return read_re_path(context, call);
    if (last == "path") return read_path(context, call);
    // An included list of this file's entries is listed under the including route.
    if (last == "include") {
      if (!include_is_read_here(context, call)) prefix_caveat(context, "include()", line);
      return;
    }
  }
  if (first == "aiohttp") {
    if (last == "static") return prefix_caveat(context, "web.static", line);
    if (auto kind = route_method_kind(last)) {
      CallArguments arguments = py_call_arguments(context, call);
      // `web.route('GET', '/r', handle)` puts the method first and so moves the handler to index
      // 2; `web.get('/', index)` carries the verb in its name and keeps the handler at index 1.
      bool method_first = kind->kind == RouteMethodsKind::FromCall &&
                          !arguments.positional.empty() &&
                          is_method_literal(context, arguments.positional.front());
      return declare_route(context, call, *kind, "aiohttp",
                           route_handler_text(context, call, method_first ? 2 : 1), false);
    }
  }
  if (is_raw_http_server(*origin, first, last))
    return route_caveat(
        context, "requests are handled by a raw http server; routes cannot be enumerated", line);
  if (is_other_server(*origin, first, last))
    return route_caveat(
        context, "a server is started with " + *origin + "; what it serves is not enumerated",
        line);
  std::optional<std::string_view> keyword;
  if (first == "fastapi" && last == "FastAPI") keyword = "root_path";
  if (one_of(first, {"flask_restx", "flask_restful", "flask_restplus"}) && last == "Api")
    keyword = "prefix";
  if ((first == "flask_restx" || first == "flask_restplus") && last == "Namespace")
    return prefix_caveat(context, "Namespace", line);
  if (keyword) {
    CallArguments arguments = py_call_arguments(context, call);
    if (auto value = py_keyword_argument(arguments, *keyword)) {
      auto text = py_string_value(*value, context.source);
      // An empty literal leaves the paths as they are, so `FastAPI(root_path='')` is passed over.
      // A value that is no string literal might be a prefix and gets the caveat.
      if (!text || !text->empty()) prefix_caveat(context, *keyword, line);
    }
  }
}

// Stage 2: a decorator applied by hand, or a method computed with getattr.
void read_applied_decorator(PyFileContext& context, TSNode call, TSNode inner) {
  // In `app.get('/x')(handler)` the outer call holds the handler while `inner` holds the method
  // and the path, so they are read from different nodes.
  auto handler = first_argument_handler(context, call);
  auto parts = py_method_call_parts(context, inner);
  auto inner_function = py_child(inner, PyField::Function);
  // Without a receiver the inner callee may be an alias, as in `get('/x')(handler)` after `get =
  // app.get`. If it is not, control goes on to the getattr check.
  if (!parts) {
    if (aliased_route_decorator(context, inner, handler, false)) return;
  } else if (auto kind = route_method_kind(parts->second);
             kind && !parts->second.starts_with("add_")) {
    route_on_object(context, inner, parts->first, *kind, handler, false);
    return;
  }
  // An import origin for the name `getattr` means that it is not the builtin, so such a call is
  // skipped.
  if (!inner_function || node_kind(*inner_function) != "identifier" ||
      text_of(context, *inner_function) != "getattr" || py_object_origin(context, *inner_function))
    return;
  // The roles shift here: in `getattr(app, method)('/x')` the receiver is the first argument of
  // the inner call and the path belongs to the outer one.
  CallArguments inner_arguments = py_call_arguments(context, inner);
  if (inner_arguments.positional.empty()) return;
  CallArguments arguments = py_call_arguments(context, call);
  auto path_node = py_call_argument(arguments, 0, "path");
  auto path = path_node ? py_string_value(*path_node, context.source) : std::nullopt;
  bool slash = path && path->starts_with('/');
  RouteObject object = resolve_route_object(context, inner_arguments.positional.front());
  // getattr on arbitrary objects is ordinary Python, so an unresolved receiver needs a path
  // starting with '/' or a detected framework before it is noted.
  if (object.kind == PyObjectKind::WebApp ||
      (object.kind == PyObjectKind::Unknown && (slash || py_detect_web_framework(context))))
    route_caveat(context,
                 "route method is computed (getattr); the routes it declares are not enumerated",
                 syntax::node_line(call));
}

// Stage 3: a method call on a receiver.
void read_method_call(PyFileContext& context, TSNode call) {
  auto parts = py_method_call_parts(context, call);
  if (!parts) return;
  const auto& [receiver, method] = *parts;
  std::uint32_t line = syntax::node_line(call);
  std::string otext = py_dotted_text(receiver, context.source).value_or("");

  // This block does not return, so a call on a pattern list still passes through the checks below.
  if (node_kind(receiver) == "identifier" && imports_module(context, "django") &&
      (otext == "urlpatterns" || context.included_list_names.contains(otext))) {
    // These methods leave the list unchanged, so the empty branch keeps them away from the
    // "changes the patterns" caveat.
    if (one_of(method, {"copy", "index", "count"})) {
    } else if (one_of(method, {"append", "extend", "insert"})) {
      // The value is the last positional argument in all three methods, including `insert(0, x)`.
      // Unpacking, as in `append(*more)`, hides what is added and leads to the caveat.
      CallArguments arguments = py_call_arguments(context, call);
      if (arguments.positional.empty() || arguments.unpacked)
        route_caveat(context, otext + " is not built from a literal list of path() calls", line);
      else
        django_urlpatterns_items(context, arguments.positional.back(), otext, 0);
    } else {
      route_caveat(context,
                   otext + "." + method +
                       "() changes the patterns; the routes it serves are not "
                       "enumerated",
                   line);
    }
  }

  // `listen` and `accept` are common method names, so they count just in files that import a
  // socket module.
  bool sockets = imports_module(context, "socket") || imports_module(context, "_socket") ||
                 imports_module(context, "ssl");
  bool opens = ((method == "listen" || method == "accept") && sockets) ||
               method == "create_server" || method == "create_unix_server";
  // With `local_addr` the endpoint binds an address and can receive like a server; without it, it
  // may be a mere client.
  if (!opens && method == "create_datagram_endpoint")
    opens = py_keyword_argument(py_call_arguments(context, call), "local_addr").has_value();
  if (opens)
    route_caveat(context,
                 "a server is opened with " + method + "(); what it serves is not enumerated",
                 line);

  // The server check above runs for receivers of any kind; from here on, one known not to be an
  // app ends the reading.
  RouteObject object = resolve_route_object(context, receiver);
  if (object.kind == PyObjectKind::NotAnApp) return;
  std::string lower = otext;
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool web = object.kind == PyObjectKind::WebApp;
  // `known` accepts a receiver by resolution, by "router" in its name or by an aiohttp import;
  // `reach` accepts one by resolution or by any detected framework. The branches below pick the
  // test that suits their framework.
  bool known =
      web || lower.find("router") != std::string::npos || imports_module(context, "aiohttp");
  bool reach = web || py_detect_web_framework(context);
  // Cleared just in the final else, so a matching branch, even the empty one for include_router
  // and register_blueprint, suppresses the unknown-origin caveat at the end.
  bool acted = true;
  if (method == "mount" && web) {
    if (route_object_keys(context, receiver).empty()) prefix_caveat(context, "mount", line);
  } else if (known && one_of(method, {"add_get", "add_post", "add_head", "add_put", "add_patch",
                                      "add_delete", "add_options"})) {
    // Dropping the four characters of `add_` leaves the verb, so `add_get` becomes "get".
    declare_route(context, call, RouteMethods{RouteMethodsKind::Verb, method.substr(4)}, "aiohttp",
                  route_handler_text(context, call, 1), false);
  } else if (known && method == "add_view") {
    method_route_registration(context, call, method, "aiohttp");
  } else if (method == "add_route") {
    add_route_registration(context, call, reach);
  } else if (method == "add_url_rule") {
    flask_url_rule(context, call);
  } else if (method == "add_resource") {
    flask_add_resource(context, call, known);
  } else if (reach && one_of(method, {"add_api_route", "add_api_websocket_route"})) {
    method_route_registration(context, call, method, "fastapi");
  } else if (reach && method == "add_websocket_route") {
    method_route_registration(context, call, method, "starlette");
  } else if (known && method == "add_static") {
    prefix_caveat(context, "add_static", line);
  } else if (one_of(method, {"namespace", "add_namespace"}) &&
             (imports_module(context, "flask_restx") ||
              imports_module(context, "flask_restplus"))) {
    prefix_caveat(context, method, line);
  } else if (method == "register" && imports_module(context, "rest_framework") &&
             (lower.find("router") != std::string::npos ||
              py_context_is_route_object(context, receiver))) {
    route_caveat(context, "routes are generated by a DRF router", line);
  } else if (one_of(method, {"include_router", "register_blueprint"}) && reach) {
  } else {
    acted = false;
  }
  // What remains is an unresolved receiver whose method matched no branch. The caveat is kept to
  // route-specific names, so `thing.add_api_route('/a', h)` is noted without a framework import
  // and other calls stay silent.
  if (acted || object.kind != PyObjectKind::Unknown) return;
  if ((method.starts_with("add_") && route_method_kind(method)) ||
      one_of(method, {"register_blueprint", "include_router", "add_static"}))
    route_caveat(context, std::string(kUnknownOrigin), line);
}

}  // namespace

// The stages run in order and none stops the next, even if it has recorded something, because each
// looks at a different part of the call.
void read_route_call(PyFileContext& context, TSNode call) {
  auto function = py_child(call, PyField::Function);
  if (!function) return;
  read_by_origin(context, call, *function);
  if (node_kind(*function) == "call") read_applied_decorator(context, call, *function);
  read_method_call(context, call);
}

// Works for a plain name whose binding key is in context.route_aliases. There is no receiver left
// to inspect, so the prefix keys saved in the alias take its place.
bool aliased_route_decorator(PyFileContext& context, TSNode call,
                             const std::optional<std::string>& handler, bool default_any) {
  auto function = py_child(call, PyField::Function);
  if (!function || node_kind(*function) != "identifier") return false;
  auto key = py_binding_key_of(context, *function);
  if (!key) return false;
  auto alias = context.route_aliases.find(*key);
  if (alias == context.route_aliases.end()) return false;
  auto kind = route_method_kind(alias->second.method);
  if (!kind) return false;
  std::string framework = alias->second.framework.value_or(default_route_framework(context, *kind));
  emit_route_obligations(context, call, *kind, framework, handler, default_any,
                         alias->second.prefix_keys);
  return true;
}

// A known non-app is ignored, while an unknown receiver is judged by its path and file:
// `@thing.get('/x')` is listed for its leading slash, but `@thing.get('x')` with no framework
// detected gets the unknown-origin caveat.
void route_on_object(PyFileContext& context, TSNode call, TSNode receiver,
                     const RouteMethods& methods, const std::optional<std::string>& handler,
                     bool default_any) {
  RouteObject object = resolve_route_object(context, receiver);
  if (object.kind == PyObjectKind::WebApp) {
    declare_route(context, call, methods, object.framework, handler, default_any);
    return;
  }
  if (object.kind == PyObjectKind::NotAnApp) return;
  CallArguments arguments = py_call_arguments(context, call);
  auto path_node = py_call_argument(arguments, 0, "path");
  auto path = path_node ? py_string_value(*path_node, context.source) : std::nullopt;
  if ((path && path->starts_with('/')) || py_detect_web_framework(context))
    declare_route(context, call, methods, default_route_framework(context, methods), handler,
                  default_any);
  else
    route_caveat(context, std::string(kUnknownOrigin), syntax::node_line(call));
}

// Takes a name that is already an alias, returning a copy of its record so that chains can be
// followed, or an attribute such as `app.get`. Other expressions stand for nothing.
std::optional<RouteAlias> route_alias_of(PyFileContext& context, TSNode expr) {
  std::string_view kind = node_kind(expr);
  if (kind == "identifier") {
    auto key = py_binding_key_of(context, expr);
    if (!key) return std::nullopt;
    auto found = context.route_aliases.find(*key);
    if (found == context.route_aliases.end()) return std::nullopt;
    return found->second;
  }
  if (kind != "attribute") return std::nullopt;
  auto object = py_child(expr, PyField::Object);
  if (!object) return std::nullopt;
  std::string method(syntax::field_text(expr, "attribute", context.source));
  if (!route_method_kind(method) || method.starts_with("add_")) return std::nullopt;
  RouteObject resolved = resolve_route_object(context, *object);
  // Stays empty for an unresolved object in a file with a detected framework;
  // aliased_route_decorator then falls back to the default one.
  std::optional<std::string> framework;
  if (resolved.kind == PyObjectKind::WebApp)
    framework = resolved.framework;
  else if (resolved.kind != PyObjectKind::Unknown || !py_detect_web_framework(context))
    return std::nullopt;
  return RouteAlias{std::move(method), route_object_keys(context, *object), std::move(framework)};
}

void read_route_decorators(PyFileContext& context, TSNode definition,
                           const std::vector<TSNode>& decorators) {
  std::optional<std::string> handler;
  if (auto name = py_child(definition, PyField::Name)) handler = handler_text(context, *name);
  // Passed on as default_any, so `@app.route('/x')` over `class V` is listed as "ANY /x".
  bool is_class = node_kind(definition) == "class_definition";
  for (TSNode decorator : decorators) {
    auto call = syntax::first_child_of_kind(decorator, "call");
    if (!call) continue;
    auto parts = py_method_call_parts(context, *call);
    // A decorator without a receiver can still be an alias, as in `@get('/aliased')`.
    if (!parts) {
      aliased_route_decorator(context, *call, handler, is_class);
      continue;
    }
    auto kind = route_method_kind(parts->second);
    if (!kind || (parts->second.size() >= 4 && parts->second.starts_with("add_"))) continue;
    route_on_object(context, *call, parts->first, *kind, handler, is_class);
  }
}

}  // namespace zelvane::obligations::python
