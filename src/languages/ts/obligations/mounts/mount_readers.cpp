/*
 * Turns the calls of a TS/JS file that declare, mount or build routers into routes, mount links,
 * router entries and caveats. Literal methods and paths go through `record_route`; a mount becomes
 * a link from a parent object to its children, with prefix and path kept apart. A prefix is looked
 * up as a literal, then as a constant built from other constants, and what stays unresolved
 * becomes a note or a caveat. The readers share a `RouteFileView`, which holds source, bindings
 * and caveats, and append to one `RouteState`. Router entries and links meet through the same span
 * key, so both have to be built from the same node.
 */
#include "languages/ts/obligations/mounts/mount_readers.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "languages/ts/obligations/mount_helpers.h"
#include "languages/ts/obligations/packages.h"

namespace zelvane::obligations::ts {
namespace {

// Same wording as `mount_prefix_caveat` gives when it gets no prefix. `read_hono_base_path` uses
// that function for an unreadable prefix and other readers use this constant, so the two texts
// have to change together.
constexpr std::string_view kUnreadablePrefixNote =
    "routes are mounted under a prefix that is not a string literal; listed paths under it are "
    "relative";

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Looser than `is_mount_prefix`: a bare `/` and a leading `*` pass, since both are valid route
// paths though not useful prefixes. The emptiness test has to come first, as `front()` on an empty
// view is undefined.
bool is_path_like(std::string_view text) {
  return !text.empty() && (text.front() == '/' || text.front() == '*');
}

// Refuses `""`, `/` and texts without a leading slash, so a mount at `/` is handled like a mount
// with no path.
bool is_mount_prefix(std::string_view text) {
  return literal_mount_prefix(text).kind == PrefixValues::Kind::Paths;
}

// Local modules can arrive as "." from `package_of_module`, and `#` starts a subpath import of the
// application's own package. An empty name counts as local too, and testing it first protects
// `front()`.
bool is_local_package(std::string_view package) {
  return package.empty() || package.front() == '#' || package.front() == '.' ||
         package.front() == '/';
}

// A spread stands for an unknown number of arguments, so the readers test for it before they give
// a position a meaning.
bool is_spread(const RouteFileView& view, TSNode node) {
  return ts_kind(node, view.source) == TsKind::SpreadElement;
}

TsKind stripped_kind(const RouteFileView& view, TSNode node) {
  return ts_kind(ts_unwrap_expression(node), view.source);
}

// The string literal an argument is (not a spread); none otherwise.
std::optional<std::string> literal_argument(const RouteFileView& view, TSNode argument) {
  if (is_spread(view, argument)) return std::nullopt;
  return ts_string_literal_value(argument, view.source);
}

// Presence is enough; what the property holds is not looked at.
bool has_handler_property(const RouteFileView& view, TSNode object) {
  return ts_object_property_value(ts_unwrap_expression(object), "handler", view.source).has_value();
}

// Gives `app` for `app.use(x)` and none for a plain `use(x)`. Callers give that none their own
// meaning: an unknown parent in `parent_of`, a look at the file's imports in `may_be_router`.
std::optional<TSNode> callee_member_object(TSNode call) {
  const auto parts = ts_call(call);
  if (!parts) return std::nullopt;
  const auto member_node = ts_as_member(parts->callee);
  if (!member_node) return std::nullopt;
  const auto member = ts_member(*member_node);
  if (!member) return std::nullopt;
  return member->object;
}

// A call without a receiver still gets an unknown parent, so its mount link is kept rather than
// dropped.
ObjectRef parent_of(const RouteFileView& view, TSNode call) {
  const auto object = callee_member_object(call);
  return object ? object_ref_of(view, *object) : ObjectRef{UnknownObject{}};
}

// `{"/a", "/b"}` gives `"/a", "/b"`. Testing `text` for the separator works even when a prefix is
// empty, because its quotes are already in the text.
std::string quoted_list(const std::vector<std::string>& prefixes) {
  std::string text;
  for (const std::string& prefix : prefixes) {
    if (!text.empty()) text += ", ";
    text += "\"" + prefix + "\"";
  }
  return text;
}

// The name of a function's first parameter when it is a plain identifier (`f` in
// `async (f, opts) => {}`, `function (f: Instance) {}`); none otherwise.
std::optional<std::string> first_parameter_name(TSNode function, std::string_view source) {
  // An arrow function without parentheses (`f => {}`) keeps its name in the `parameter` field; the
  // other forms have a `parameters` list. The numbers passed here are the lengths of the field
  // names and have to match them.
  TSNode parameter = ts_node_child_by_field_name(function, "parameter", 9);
  if (ts_node_is_null(parameter)) {
    const TSNode list = ts_node_child_by_field_name(function, "parameters", 10);
    if (ts_node_is_null(list) || ts_node_named_child_count(list) == 0) return std::nullopt;
    parameter = ts_node_named_child(list, 0);
    // In a list the name sits in the `pattern` field of a wrapper node. A `value` beside it is a
    // default, as in `(f = x) => {}`, and such a parameter is refused.
    if (const TSNode pattern = ts_node_child_by_field_name(parameter, "pattern", 7);
        !ts_node_is_null(pattern)) {
      if (!ts_node_is_null(ts_node_child_by_field_name(parameter, "value", 5))) {
        return std::nullopt;
      }
      parameter = pattern;
    }
  }
  // A destructured parameter such as `({ get }) => {}` names no instance that later calls could be
  // matched to.
  if (ts_kind(parameter, source) != TsKind::BindingIdentifier) return std::nullopt;
  return std::string(ts_name_text(parameter, source));
}

std::optional<std::string> constant_text(const RouteFileView& view, TSNode expression,
                                         std::uint32_t depth);

// The fixed text a name bound once holds: a `const` string, or one built of fixed texts and such
// names.
std::optional<std::string> constant_of_name(const RouteFileView& view, std::string_view name,
                                            std::uint32_t depth) {
  // With two bindings the text would depend on the scope, so no value is given. The depth limit
  // ends constants that refer to each other in a circle.
  if (depth > kMaxOriginDepth || view.bound_more_than_once(name)) return std::nullopt;
  // An entry without a text is no failure yet: the constant may be composed, and then its pieces
  // are in `string_parts`.
  if (const auto constant = view.bound.string_values.find(name);
      constant != view.bound.string_values.end() && constant->second)
    return constant->second;
  const auto parts = view.bound.string_parts.find(name);
  if (parts == view.bound.string_parts.end()) return std::nullopt;
  std::string text;
  // With `API` bound to `/api`, the parts of `${API}/v2` are the name `API` and the text `/v2`,
  // giving `/api/v2`. One name that cannot be resolved fails the whole text, so a partial prefix
  // is never returned.
  for (const StringPart& part : parts->second) {
    if (!part.name) {
      text += part.text;
      continue;
    }
    std::optional<std::string> value = constant_of_name(view, part.text, depth + 1);
    if (!value) return std::nullopt;
    text += *value;
  }
  return text;
}

// The fixed text a template literal or a `+` of strings gives when every name in it is a
// constant of the file (`${API}/users`); none otherwise.
std::optional<std::string> constant_text(const RouteFileView& view, TSNode expression,
                                         std::uint32_t depth) {
  // Depth grows with each nested operand and each name followed, so deeply nested or circular
  // input ends in none rather than in unbounded recursion.
  if (depth > kMaxOriginDepth) return std::nullopt;
  if (auto text = ts_string_literal_value(expression, view.source)) return text;
  const TSNode node = ts_unwrap_expression(expression);
  if (ts_kind(node, view.source) == TsKind::IdentifierReference)
    return constant_of_name(view, ts_reference_name(node, view.source), depth + 1);
  if (const auto literal = ts_template(node, view.source)) {
    std::string text;
    // A template has one more quasi than substitutions: `${API}/users` has the quasis `""` and
    // `/users` around one substitution. The size check below skips the substitution after the last
    // quasi.
    for (std::size_t i = 0; i < literal->quasis.size(); ++i) {
      if (!literal->quasis[i]) return std::nullopt;
      text += *literal->quasis[i];
      if (i < literal->substitutions.size()) {
        std::optional<std::string> value =
            constant_text(view, literal->substitutions[i], depth + 1);
        if (!value) return std::nullopt;
        text += *value;
      }
    }
    return text;
  }
  // `'/a' + B + '/c'` parses as `('/a' + B) + '/c'`, so the recursion runs down the left side.
  // Both operands must resolve, or the sum gives none.
  if (const auto binary = ts_binary(node, view.source); binary && binary->op == "+") {
    std::optional<std::string> left = constant_text(view, binary->left, depth + 1);
    if (!left) return std::nullopt;
    std::optional<std::string> right = constant_text(view, binary->right, depth + 1);
    if (!right) return std::nullopt;
    return *left + *right;
  }
  return std::nullopt;
}

void caveat(RouteFileView& view, std::uint32_t position, std::string text) {
  view.push_route_caveat(view.line_of(position), std::move(text));
}

}  // namespace

// A receiver proven to be a framework object gives true, one proven to be something else gives
// false. When the receiver is missing or cannot be traced, the file's imports decide: a file that
// loads a server framework gets the benefit of the doubt.
bool may_be_router(const RouteFileView& view, TSNode call) {
  const auto object = callee_member_object(call);
  if (!object) return view.imports_server_framework();
  const ObjectOrigin origin = origin_of_expression(view, *object);
  if (std::holds_alternative<ServerFrameworkOrigin>(origin)) return true;
  if (std::holds_alternative<UnknownOrigin>(origin)) return view.imports_server_framework();
  return false;
}

// The receiver comes from `routes`, not from the call, so `routes.receiver` and
// `routes.receiver_unknown` must already describe the object the route is declared on. Without a
// receiver the route is stored under an unknown object.
void record_route(RouteFileView& view, RouteState& routes, std::string_view method,
                  std::string_view path, std::uint32_t position,
                  std::optional<std::string> handler) {
  routes.routes.push_back(RouteDecl{std::string(method), std::string(path), std::move(handler),
                                    routes.receiver.value_or(UnknownObject{}),
                                    view.line_of(position), routes.receiver_unknown});
  // Every server framework of the file is credited, not just the one behind this receiver. This
  // repeats for each route, so the same name is passed many times.
  for (const std::string& framework : view.server_frameworks)
    view.add_route_detector(framework);
}

// Recognises a constructor by its import binding or by a direct `require('express')()`. In the
// second form `imported` stays empty, which stands for the module itself. The other callees, and
// names bound more than once, give none.
std::optional<ServerConstructor> server_constructor_of(const RouteFileView& view,
                                                       const TsCall& built_by) {
  const TSNode node = ts_unwrap_expression(built_by.callee);
  std::string package;
  std::optional<std::string> imported;
  if (const std::string_view name =
          ts_unwrapped_reference_name(built_by.callee, built_by.node, view.source);
      !name.empty()) {
    if (view.bound_more_than_once(name)) return std::nullopt;
    const auto binding = view.import_binding_of(name);
    if (!binding) return std::nullopt;
    package = binding->package;
    imported = binding->imported;
  } else if (const auto call = ts_call(node);
             call && !call->is_new && call->arguments.size() == 1 &&
             ts_unwrapped_reference_name(call->callee, call->node, view.source) == "require") {
    // The specifier has to be a literal. `package_of_module` also maps a local wrapper such as
    // `./lib/express` to its framework, so `require('./lib/express')()` counts as an Express
    // server.
    const auto specifier = ts_string_literal_value(call->arguments.front(), view.source);
    if (!specifier) return std::nullopt;
    package = package_of_module(*specifier);
  } else {
    return std::nullopt;
  }
  // Compares optionals, so `std::nullopt` in the list matches the module itself and not an
  // arbitrary import name.
  const auto is = [&](std::initializer_list<std::optional<std::string_view>> names) {
    for (const auto& name : names) {
      if (name == std::optional<std::string_view>(imported)) return true;
    }
    return false;
  };
  // The package alone is not enough: `json` imported from `express` matches none of these rows and
  // gives no constructor.
  if (package == "express" && is({std::nullopt})) return ServerConstructor{ServerKind::Express};
  if (package == "express" && is({"Router"})) return ServerConstructor{ServerKind::Express, true};
  if (package == "koa" && is({std::nullopt})) return ServerConstructor{ServerKind::Koa};
  if (package == "fastify" && is({std::nullopt, "fastify", "default"})) {
    return ServerConstructor{ServerKind::Fastify};
  }
  if (package == "hono" && is({"Hono"})) return ServerConstructor{ServerKind::Hono};
  if ((package == "koa-router" || package == "@koa/router") &&
      is({std::nullopt, "default", "Router"})) {
    // The Koa kind together with the router flag is what makes `record_new_router` read a `prefix`
    // option later.
    return ServerConstructor{ServerKind::Koa, true};
  }
  return std::nullopt;
}

// `strict` is set when the receiver may be a server. Doubt then turns into `Unreadable`, which
// makes the caller treat the argument as a prefix it cannot read; otherwise an ambiguous name is
// no path. Known constants are tried before functions and origins, because their text settles the
// question.
MountPaths prefix_of_name(const RouteFileView& view, std::string_view name, bool strict) {
  using Kind = MountPaths::Kind;
  if (view.bound_more_than_once(name)) return {strict ? Kind::Unreadable : Kind::NoPath, {}};
  if (const auto constant = view.bound.string_values.find(name);
      constant != view.bound.string_values.end()) {
    // With `API` as `/api`, `V2` resolves to `/api/v2`. If the pieces do not resolve, or the
    // result is no mount prefix, the answer is `Unreadable`, because the name is known to hold a
    // string.
    if (!constant->second) {
      // A constant built of other constants (`const V2 = `${API}/v2``).
      if (std::optional<std::string> text = constant_of_name(view, name, 0);
          text && is_mount_prefix(*text))
        return {Kind::Paths, {std::move(*text)}};
      return {Kind::Unreadable, {}};
    }
    if (is_mount_prefix(*constant->second)) return {Kind::Paths, {*constant->second}};
    return {};
  }
  // A name bound to a function is a handler or plugin, not a path.
  if (view.bound.callable_names.contains(name)) return {};
  // A framework object, or a name that cannot be traced, is taken as the thing being mounted. A
  // name traced elsewhere, for example to a module, may hold a path and is unreadable.
  if (strict) {
    const ObjectOrigin origin = origin_of_name(view, name);
    if (std::holds_alternative<ServerFrameworkOrigin>(origin) ||
        std::holds_alternative<UnknownOrigin>(origin)) {
      return {};
    }
    return {Kind::Unreadable, {}};
  }
  // A local module may well export a path string, so its import is unreadable, whereas an import
  // from a package is taken as middleware.
  if (const auto binding = view.import_binding_of(name)) {
    return {is_local_package(binding->package) ? Kind::Unreadable : Kind::NoPath, {}};
  }
  return {};
}

// Sorts a mounted argument into three groups: plain middleware (`NotAnObject`), something that may
// hold routers but cannot be pinned down (`UnknownObject`), and a reference to a router. Syntax is
// tried first, then bindings, and the origin last.
ObjectRef mounted_object_ref(const RouteFileView& view, TSNode expression) {
  const TSNode node = ts_unwrap_expression(expression);
  switch (ts_kind(node, view.source)) {
    case TsKind::ArrowFunctionExpression:
    case TsKind::FunctionExpression:
    case TsKind::ClassExpression:
      return NotAnObject{};
    // An array may contain routers among its handlers, so it must not be written off as
    // middleware.
    case TsKind::ArrayExpression:
      return UnknownObject{};
    default:
      break;
  }
  // `ts_reference_name` gives an empty name for other expressions. A name bound more than once
  // skips this shortcut and is judged by its origin.
  if (const std::string_view name = ts_reference_name(node, view.source);
      !name.empty() && !view.bound_more_than_once(name) &&
      view.bound.callable_names.contains(name)) {
    return NotAnObject{};
  }
  // `express.json()` and `express.static(dir)` build middleware. `express.Router()` is the
  // exception and falls through to the origin test.
  if (const auto call = ts_call(node); call && !call->is_new) {
    const auto object = callee_member_object(node);
    const auto method = ts_member_property_name(node, view.source);
    if (object && method && *method != "Router" && view.is_express_module(*object)) {
      return NotAnObject{};
    }
  }
  // An unknown origin keeps its reference, so that a router which could not be traced is not lost.
  // Objects traced to anything but a server framework are dropped as children.
  const ObjectOrigin origin = origin_of_expression(view, node);
  if (std::holds_alternative<ServerFrameworkOrigin>(origin) ||
      std::holds_alternative<UnknownOrigin>(origin)) {
    return object_ref_of(view, node);
  }
  return NotAnObject{};
}

// Decides whether the first argument of a mount is a prefix. The difference between no path and
// `Unreadable` matters to `read_use`: with no path the argument itself is mounted as a child, with
// `Unreadable` it is skipped as a prefix. Literals and syntax are judged first, and origins are
// consulted only when the receiver may be a server.
MountPaths mount_paths_of(const RouteFileView& view, TSNode expression, bool may_be_server,
                          std::uint32_t depth) {
  using Kind = MountPaths::Kind;
  // Giving up yields `Unreadable`, so a too deeply nested value is not mistaken for a mounted
  // object.
  if (depth > kMaxOriginDepth) return {Kind::Unreadable, {}};
  if (const auto text = ts_string_literal_value(expression, view.source)) {
    if (is_mount_prefix(*text)) return {Kind::Paths, {*text}};
    return {};
  }
  const TSNode node = ts_unwrap_expression(expression);
  switch (ts_kind(node, view.source)) {
    case TsKind::BooleanLiteral:
    case TsKind::NullLiteral:
    case TsKind::NumericLiteral:
    case TsKind::ArrowFunctionExpression:
    case TsKind::ClassExpression:
    case TsKind::FunctionExpression:
    case TsKind::ObjectExpression:
      return {};
    // A regular expression is a valid mount path in Express, but it has no single text to list.
    case TsKind::RegExpLiteral:
      return {Kind::Unreadable, {}};
    case TsKind::TemplateLiteral:
      // A template gives a string, so when its text cannot be worked out the prefix exists and is
      // merely unreadable.
      if (std::optional<std::string> text = constant_text(view, node, depth + 1);
          text && is_mount_prefix(*text))
        return {Kind::Paths, {std::move(*text)}};
      return {Kind::Unreadable, {}};
    case TsKind::IdentifierReference:
      return prefix_of_name(view, ts_reference_name(node, view.source), may_be_server);
    case TsKind::ArrayExpression: {
      // `['/a', '/b']` collects both paths, and `['/a', auth]` keeps `/a` alone when `auth` is a
      // function. Holes are skipped. A spread or one unreadable element makes the whole array
      // unreadable, since a partial list would look complete. An array that yields no path, such
      // as a list of middleware, keeps the default kind.
      MountPaths all;
      for (const auto& element : ts_array_elements(node)) {
        if (!element) continue;
        if (is_spread(view, *element)) return {Kind::Unreadable, {}};
        MountPaths one = mount_paths_of(view, *element, may_be_server, depth + 1);
        if (one.kind == Kind::Unreadable) return one;
        all.paths.insert(all.paths.end(), one.paths.begin(), one.paths.end());
      }
      if (!all.paths.empty()) all.kind = Kind::Paths;
      return all;
    }
    case TsKind::BinaryExpression: {
      const auto binary = ts_binary(node, view.source);
      // `'/api' + V` with `V` bound to `/v1` gives `/api/v1`. As with templates, a sum that cannot
      // be resolved is unreadable and not "no path".
      if (binary && binary->op == "+") {
        if (std::optional<std::string> text = constant_text(view, node, depth + 1);
            text && is_mount_prefix(*text))
          return {Kind::Paths, {std::move(*text)}};
        return {Kind::Unreadable, {}};
      }
      // Under another operator the result may still be the left literal, so a path-like one hints
      // at a prefix that cannot be read.
      if (binary) {
        const auto left = ts_string_literal_value(binary->left, view.source);
        if (left && is_path_like(*left)) return {Kind::Unreadable, {}};
      }
      return {};
    }
    default:
      break;
  }
  // From here on only the origin could tell, and for a receiver that cannot be a server that is
  // not worth a doubt.
  if (!may_be_server) return {};
  // What a router's `routes()`, `middleware()` or `allowedMethods()` gives is middleware.
  if (const auto call = ts_call(node); call && !call->is_new)
    if (const auto method = ts_member_property_name(node, view.source);
        method && (*method == "routes" || *method == "middleware" || *method == "allowedMethods"))
      return {};
  // A member such as `config.prefix` is judged by the object it is read from. A call is left
  // whole, so the origin of its result is asked for.
  TSNode judged = node;
  if (!ts_call(node)) {
    if (const auto member_node = ts_as_member(node)) {
      if (const auto member = ts_member(*member_node)) judged = member->object;
    }
  }
  const ObjectOrigin origin = origin_of_expression(view, judged);
  // Node's own modules (`path.join(...)`) and configuration packages can give a path string at run
  // time, so their values are unreadable. Values from other packages are taken as middleware.
  if (const auto* module = std::get_if<ModuleOrigin>(&origin)) {
    const bool may_be_path =
        is_node_builtin(module->package) || is_env_config_package(module->package);
    return {may_be_path ? Kind::Unreadable : Kind::NoPath, {}};
  }
  // Unlike a bare name in `prefix_of_name`, an expression of unknown origin is assumed to be a
  // possible path here.
  if (std::holds_alternative<UnknownOrigin>(origin)) return {Kind::Unreadable, {}};
  return {};
}

// Records one link for a `use`-like call, whatever is known about its prefix; a call without
// arguments records nothing.
void read_use(RouteFileView& view, RouteState& routes, TSNode call, std::uint32_t position,
              bool may_be_server) {
  using Kind = MountPaths::Kind;
  const auto parts = ts_call(call);
  if (!parts || parts->arguments.empty()) return;
  const auto& arguments = parts->arguments;
  MountPaths paths;
  // A sole argument has to be the thing mounted, so it is not examined as a prefix.
  if (arguments.size() == 1) {
    paths.kind = Kind::NoPath;
  } else if (is_spread(view, arguments.front())) {
    // A leading spread may hide a prefix. For a possible server it is skipped as unreadable;
    // otherwise it stays in the list below as an unknown child.
    paths.kind = may_be_server ? Kind::Unreadable : Kind::NoPath;
  } else {
    paths = mount_paths_of(view, arguments.front(), may_be_server);
  }

  MountLink link;
  // Without a path, counting starts at the first argument: `use(auth, r)` has two children.
  // `use('/api', auth, r)` also has two, because index 0 is the prefix. Both lists get one entry
  // per argument and so stay aligned.
  for (std::size_t i = paths.kind == Kind::NoPath ? 0 : 1; i < arguments.size(); ++i) {
    link.children.push_back(is_spread(view, arguments[i]) ? ObjectRef{UnknownObject{}}
                                                          : mounted_object_ref(view, arguments[i]));
    link.child_spans.push_back(object_span_key(arguments[i]));
  }
  link.parent = parent_of(view, call);
  link.line = view.line_of(position);
  switch (paths.kind) {
    // An unreadable prefix leaves `prefixes` unset and explains itself in the note. That differs
    // from the single empty prefix of the next case, which says that the mount is known to add
    // nothing.
    case Kind::Unreadable:
      link.note = std::string(kUnreadablePrefixNote);
      break;
    case Kind::NoPath:
      link.prefixes = std::vector<std::string>{""};
      break;
    case Kind::Paths:
      // The note has to be built before the paths are moved into the link below.
      link.note = paths.paths.size() == 1
                      ? mount_prefix_caveat(paths.paths.front())
                      : "routes are mounted under the prefixes " + quoted_list(paths.paths) +
                            "; listed paths under them are relative";
      link.prefixes = std::move(paths.paths);
      break;
  }
  routes.mount_links.push_back(std::move(link));
}

// Handles several meanings of `route(...)`: a Hono mount with a prefix and a sub-application, a
// definition object, an array of such objects, and `route('/x')`, which only starts a method chain
// and records nothing here.
void read_route_call(RouteFileView& view, RouteState& routes, TSNode call, std::uint32_t position) {
  const auto parts = ts_call(call);
  if (!parts || parts->arguments.empty()) return;
  // Spreads are left out, so comparing the two counts shows whether the call contained one.
  std::vector<TSNode> present;
  for (const TSNode argument : parts->arguments) {
    if (!is_spread(view, argument)) present.push_back(argument);
  }
  // Elsewhere a `route` call with other arguments is ordinary, so a sole argument or argument
  // count that does not fit is reported just for these two frameworks.
  const bool fastify_or_hapi = view.imports("fastify") || view.imports("@hapi/hapi");
  constexpr std::string_view kNotObject = "route definition is not an object literal";

  // Both counts must be 2: a spread would make it uncertain which argument is the prefix and which
  // the child.
  if (parts->arguments.size() == 2 && present.size() == 2 && view.imports("hono")) {
    MountLink link;
    link.children = {mounted_object_ref(view, present[1])};
    link.parent = parent_of(view, call);
    link.line = view.line_of(position);
    link.style = static_cast<std::uint8_t>(ServerKind::Hono);
    // The literal is stored as written, even without a leading slash, in contrast to `read_use`,
    // which accepts only texts that pass `is_mount_prefix`.
    if (const auto prefix = ts_string_literal_value(present[0], view.source)) {
      link.prefixes = std::vector<std::string>{*prefix};
      link.note = mount_prefix_caveat(*prefix);
    } else {
      link.note = std::string(kUnreadablePrefixNote);
    }
    routes.mount_links.push_back(std::move(link));
    return;
  }
  if (present.size() != 1) {
    if (fastify_or_hapi) caveat(view, position, std::string(kNotObject));
    return;
  }
  const TSNode definition = ts_unwrap_expression(present.front());
  switch (ts_kind(definition, view.source)) {
    case TsKind::ObjectExpression:
      read_route_object(view, routes, definition, position);
      return;
    case TsKind::ArrayExpression:
      // Elements are judged one by one: a hole, a spread or a non-object costs one caveat, and the
      // definitions around it are still read.
      for (const auto& element : ts_array_elements(definition)) {
        if (element && !is_spread(view, *element) &&
            stripped_kind(view, *element) == TsKind::ObjectExpression) {
          read_route_object(view, routes, ts_unwrap_expression(*element), position);
        } else {
          caveat(view, position, std::string(kNotObject));
        }
      }
      return;
    case TsKind::StringLiteral:
      return;
    default:
      // Catches other expressions that still have a fixed text; like a plain literal they are a
      // path and not a definition.
      if (ts_string_literal_value(definition, view.source)) return;
      if (fastify_or_hapi) caveat(view, position, std::string(kNotObject));
      return;
  }
}

// `{ method: ['get', 'post'], url: '/u' }` records `GET /u` and `POST /u`. If the method or the
// path is not literal, a single caveat replaces the routes.
void read_route_object(RouteFileView& view, RouteState& routes, TSNode object,
                       std::uint32_t position) {
  const auto method = ts_object_property_value(object, "method", view.source);
  const auto methods = method ? ts_string_list_value(*method, view.source)
                              : std::optional<std::vector<std::string>>{};
  // `url` wins over `path`; the second name is tried only when the first is absent, not when its
  // value is unreadable.
  auto path_expression = ts_object_property_value(object, "url", view.source);
  if (!path_expression) path_expression = ts_object_property_value(object, "path", view.source);
  const auto path =
      path_expression ? ts_string_literal_value(*path_expression, view.source) : std::nullopt;
  if (!methods || !path) {
    caveat(view, position, "route method or path is not a string literal");
    return;
  }
  const auto handler_value = ts_object_property_value(object, "handler", view.source);
  const auto handler =
      handler_value ? ts_callee_name(*handler_value, view.source) : std::optional<std::string>{};
  for (const std::string& each : *methods) {
    // `*` is stored as `ALL`, and other methods are upper-cased, so `get` and `GET` give the same
    // route.
    record_route(view, routes, each == "*" ? "ALL" : ascii_upper(each), *path, position, handler);
  }
}

// Works in two stages: it first settles the prefix from the options, then either records an inline
// plugin as a router with a link or, for another plugin, leaves just the caveat.
void read_fastify_register(RouteFileView& view, RouteState& routes, TSNode call,
                           std::uint32_t position) {
  // `register` is a common method name, so receivers that cannot be a router are dropped before
  // any caveat is written.
  if (!may_be_router(view, call)) return;
  const auto parts = ts_call(call);
  if (!parts) return;
  const auto& arguments = parts->arguments;

  // Three states are carried here: an empty text means no prefix, another text is the known
  // prefix, and none means it could not be read. A call without options keeps the first.
  std::optional<std::string> prefix = std::string();  // none: unreadable
  std::optional<std::string> note;
  if (arguments.size() >= 2) {
    const TSNode options = ts_unwrap_expression(arguments[1]);
    if (is_spread(view, arguments[1]) ||
        ts_kind(options, view.source) != TsKind::ObjectExpression) {
      prefix.reset();
      note = "plugin options are not an object literal, so a path prefix cannot be ruled out";
    } else {
      // The prefix may stand directly in the options or, as hapi has it, under `routes`: `{
      // routes: { prefix: '/v1' } }` gives `/v1`. The direct one is preferred.
      auto prefix_expression = ts_object_property_value(options, "prefix", view.source);
      const auto routes_value = ts_object_property_value(options, "routes", view.source);
      const bool routes_is_object =
          routes_value && stripped_kind(view, *routes_value) == TsKind::ObjectExpression;
      if (!prefix_expression && routes_is_object) {
        prefix_expression =
            ts_object_property_value(ts_unwrap_expression(*routes_value), "prefix", view.source);
      }
      const auto properties = ts_object_properties(options);
      const bool any_spread = std::any_of(
          properties.begin(), properties.end(),
          [](const TsProperty& property) { return property.form == TsProperty::Form::Spread; });
      // An explicit prefix settles the matter. Only when there is none can a spread or a
      // non-literal `routes` value bring one in unseen, and then the prefix becomes unreadable.
      if (prefix_expression) {
        if (const auto text = ts_string_literal_value(*prefix_expression, view.source)) {
          prefix = *text;
          note = mount_prefix_caveat(*text);
        } else {
          prefix.reset();
          note = std::string(kUnreadablePrefixNote);
        }
      } else if (any_spread || (routes_value && !routes_is_object)) {
        prefix.reset();
        note = "plugin options are not all literal, so a path prefix cannot be ruled out";
      }
    }
  }

  const bool inline_plugin =
      view.imports("fastify") && !arguments.empty() && !is_spread(view, arguments[0]) &&
      (stripped_kind(view, arguments[0]) == TsKind::ArrowFunctionExpression ||
       stripped_kind(view, arguments[0]) == TsKind::FunctionExpression);
  // A plugin given by name or import has no body here to attach routes to, so no link is made.
  // Without a note the call leaves no trace.
  if (!inline_plugin) {
    if (note) caveat(view, position, std::move(*note));
    return;
  }
  const TSNode plugin = ts_unwrap_expression(arguments[0]);
  const std::uint64_t key = object_span_key(plugin);
  routes.routers[key] = RouterEntry{key, {}, true, ServerKind::Fastify};
  // Inside the plugin the parameter name stands for the new instance. The byte range limits that
  // meaning to the function, so the same name outside it is not affected. Without a plain name
  // there is no scope, but the router and its link are still recorded.
  if (const auto parameter = first_parameter_name(plugin, view.source)) {
    routes.router_scopes.push_back(
        {*parameter, key, ts_node_start_byte(plugin), ts_node_end_byte(plugin)});
  }
  MountLink link;
  link.children = {ObjectSpan{key}};
  if (prefix) link.prefixes = std::vector<std::string>{*prefix};
  link.line = view.line_of(position);
  link.note = std::move(note);
  link.parent = parent_of(view, call);
  link.style = static_cast<std::uint8_t>(ServerKind::Fastify);
  routes.mount_links.push_back(std::move(link));
}

// `basePath` gives a new instance, so the call itself becomes a router with its own prefix. The
// link to the parent carries an empty prefix; repeating `/api` there would count it twice. A
// missing, spread or computed argument leaves the prefix unreadable and marks the link incomplete.
void read_hono_base_path(RouteFileView& view, RouteState& routes, TSNode call,
                         std::uint32_t position) {
  const auto parts = ts_call(call);
  if (!parts) return;
  std::optional<std::string> literal;
  if (!parts->arguments.empty()) literal = literal_argument(view, parts->arguments.front());
  const std::uint64_t key = object_span_key(call);
  PrefixState prefix{literal ? PrefixState::Kind::Literal : PrefixState::Kind::Unreadable,
                     literal.value_or("")};
  routes.routers[key] = RouterEntry{key, std::move(prefix), true, ServerKind::Hono};
  MountLink link;
  link.children = {ObjectSpan{key}};
  link.prefixes = std::vector<std::string>{""};
  link.line = view.line_of(position);
  link.note = mount_prefix_caveat(literal);
  link.parent = parent_of(view, call);
  link.incomplete = !literal;
  link.style = static_cast<std::uint8_t>(ServerKind::Hono);
  routes.mount_links.push_back(std::move(link));
}

void read_hono_on(RouteFileView& view, RouteState& routes, TSNode call, std::uint32_t position) {
  const auto parts = ts_call(call);
  // Method, path and at least one handler are needed; shorter `on` calls are ignored without a
  // caveat.
  if (!parts || parts->arguments.size() < 3) return;
  const auto path = literal_argument(view, parts->arguments[1]);
  // The method may be one string or a list: `on(['PUT', 'DELETE'], '/x', h)` records two routes
  // with the same path and handler name.
  const auto methods = is_spread(view, parts->arguments[0])
                           ? std::nullopt
                           : ts_string_list_value(parts->arguments[0], view.source);
  if (!path || !methods) {
    caveat(view, position, "route method or path is not a string literal");
    return;
  }
  // Two literals that do not form a path, as in an ordinary event subscription, are passed over
  // silently.
  if (!is_path_like(*path)) return;
  for (const std::string& method : *methods) {
    record_route(view, routes, ascii_upper(method), *path, position,
                 last_argument_name(call, view.source));
  }
}

void read_redirect(RouteFileView& view, RouteState& routes, TSNode call, std::uint32_t position) {
  const auto parts = ts_call(call);
  if (!parts) return;
  const auto& arguments = parts->arguments;
  const auto destination =
      arguments.size() >= 2 ? literal_argument(view, arguments[1]) : std::nullopt;
  const auto object = callee_member_object(call);
  const bool on_server =
      object && std::holds_alternative<ServerFrameworkOrigin>(origin_of_expression(view, *object));
  // A `redirect` call counts when its receiver is a proven framework object or when a literal
  // destination follows. Otherwise it may be a response being redirected, and a caveat would be
  // noise.
  if (!on_server && !destination) return;
  const auto source = arguments.empty() ? std::nullopt : literal_argument(view, arguments.front());
  if (!source) {
    caveat(view, position, "route path is not a string literal");
    return;
  }
  // Routers may accept a route name in place of a path, and a name gives nothing to list.
  if (!is_path_like(*source)) {
    caveat(view, position, "redirect source is a route name, so its path cannot be listed");
    return;
  }
  // The route is stored for all methods, and the handler text shows the target: `redirect('/old',
  // '/new')` gives "redirect to /new". A computed destination leaves the handler empty.
  record_route(
      view, routes, "ALL", *source, position,
      destination ? std::optional<std::string>("redirect to " + *destination) : std::nullopt);
}

// Writes caveats only; it neither stores a prefix nor creates a router. No options means no doubt,
// and so no caveat.
void check_router_options(RouteFileView& view, std::optional<TSNode> options,
                          std::uint32_t position, bool koa_router) {
  if (!options) return;
  const TSNode object = ts_unwrap_expression(*options);
  if (is_spread(view, *options) || ts_kind(object, view.source) != TsKind::ObjectExpression) {
    caveat(view, position,
           "router options are not an object literal, so a path prefix cannot be ruled out");
    return;
  }
  const auto prefix = ts_object_property_value(object, "prefix", view.source);
  // A literal Koa prefix needs no caveat, because `record_new_router` keeps it in the router
  // entry, where it can be applied to the paths.
  if (koa_router && prefix && ts_string_literal_value(*prefix, view.source)) return;
  // `base` is looked at only when `prefix` is absent. An unreadable value still gives a caveat, in
  // the wording without a prefix.
  auto given = prefix ? prefix : ts_object_property_value(object, "base", view.source);
  if (given) {
    const auto text = ts_string_literal_value(*given, view.source);
    caveat(view, position, mount_prefix_caveat(text));
    return;
  }
  // Reached when neither option is written out, so a spread is the remaining place where a prefix
  // could hide.
  const auto properties = ts_object_properties(object);
  if (std::any_of(properties.begin(), properties.end(), [](const TsProperty& property) {
        return property.form == TsProperty::Form::Spread;
      })) {
    caveat(view, position,
           "router options are spread from another object, so a path prefix cannot be ruled "
           "out");
  }
}

// Reports a call that looks like a route but uses a method name no reader handles. The conditions
// narrow from cheap to costly, and a caveat needs a proven framework object as well as a literal
// path, so ordinary calls stay silent.
void check_framework_method(RouteFileView& view, TSNode call, std::string_view method,
                            std::uint32_t position) {
  // These methods can take a path-like first argument without declaring a route:
  // `app.listen('/tmp/app.sock', cb)` would otherwise be reported.
  constexpr std::array<std::string_view, 8> kNotRoutes = {"set",    "url",    "fetch",  "listen",
                                                          "engine", "render", "inject", "request"};
  if (listed(kNotRoutes, method)) return;
  const auto parts = ts_call(call);
  if (!parts || parts->arguments.size() < 2) return;
  // If nothing but option objects follows the first argument, there is no handler and hence no
  // route. Starting at the second argument relies on the size check above.
  const bool only_options =
      std::all_of(parts->arguments.begin() + 1, parts->arguments.end(), [&](TSNode argument) {
        return !is_spread(view, argument) &&
               stripped_kind(view, argument) == TsKind::ObjectExpression &&
               !has_handler_property(view, argument);
      });
  if (only_options) return;
  const auto object = callee_member_object(call);
  if (!object ||
      !std::holds_alternative<ServerFrameworkOrigin>(origin_of_expression(view, *object))) {
    return;
  }
  const auto path = literal_argument(view, parts->arguments.front());
  if (!path || !is_path_like(*path)) return;
  caveat(view, position,
         "route-shaped call to ." + std::string(method) +
             "() on a server framework object, a method the detector does not read");
}

// Stores an entry for a node that builds a server or router. A member callee is accepted only as
// `Router` on the Express module; other callees go through `server_constructor_of`.
void record_new_router(RouteFileView& view, RouteState& routes, TSNode node) {
  const auto parts = ts_call(node);
  if (!parts || parts->tagged) return;
  std::optional<ServerConstructor> built;
  if (const auto member_node = ts_as_member(parts->callee)) {
    const auto member = ts_member(*member_node);
    const auto name = ts_member_static_name(*member_node, view.source);
    if (!member || name != "Router" || !view.is_express_module(member->object)) return;
    built = ServerConstructor{ServerKind::Express, true};
  } else {
    built = server_constructor_of(view, *parts);
    if (!built) return;
  }
  PrefixState prefix;
  // Only a Koa router has its options read for a prefix: `new Router({ prefix: '/v1' })` stores
  // the literal `/v1`. Other kinds keep the default state, since their prefix comes from the mount
  // links.
  if (built->kind == ServerKind::Koa && built->is_router && !parts->arguments.empty()) {
    const TSNode options = ts_unwrap_expression(parts->arguments.front());
    if (is_spread(view, parts->arguments.front()) ||
        ts_kind(options, view.source) != TsKind::ObjectExpression) {
      // Options held in a variable may contain a prefix, so the state is unreadable and not empty.
      prefix.kind = PrefixState::Kind::Unreadable;
    } else if (const auto value = ts_object_property_value(options, "prefix", view.source)) {
      const auto text = ts_string_literal_value(*value, view.source);
      prefix = text ? PrefixState{PrefixState::Kind::Literal, *text}
                    : PrefixState{PrefixState::Kind::Unreadable, ""};
    } else {
      // Without a written `prefix` a spread may still supply one. Plain options without either
      // leave the default state.
      const auto properties = ts_object_properties(options);
      if (std::any_of(properties.begin(), properties.end(), [](const TsProperty& property) {
            return property.form == TsProperty::Form::Spread;
          })) {
        prefix.kind = PrefixState::Kind::Unreadable;
      }
    }
  }
  // The key comes from the constructing node, so reading the same node again replaces its entry
  // rather than adding a second one.
  const std::uint64_t key = object_span_key(node);
  routes.routers[key] = RouterEntry{key, std::move(prefix), built->is_router, built->kind};
}

}  // namespace zelvane::obligations::ts
