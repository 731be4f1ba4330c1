/*
 * Recognises HTTP route registrations in TS/JS call expressions, sorts module specifiers by
 * whether they can supply a router, and composes route paths with mount prefixes. The syntax
 * helpers take a tree node plus the source text it was parsed from, and walk method chains from
 * the outermost call inwards. The path helpers work on plain strings: `mount_join` puts one more
 * mount above a route, and `mounted_full_path` flattens the prefixes gathered so far into one
 * path. No state is kept between calls.
 */
#include "languages/ts/obligations/mount_helpers.h"

#include <fmt/format.h>

#include "languages/ts/obligations/expression.h"
#include "languages/ts/obligations/packages.h"
#include "languages/ts/obligations/syntax.h"

namespace zelvane::obligations::ts {
namespace {

using syntax::node_kind;

// Bounds on chain walks and on nested array values, so that very long or deep input ends in
// nullopt or false instead of unbounded work or recursion.
constexpr int kChainSteps = 256;
constexpr int kValueDepth = 256;

// The static property name of a call's callee when it is a member, with the member's object.
struct CalleeMember {
  std::string name;
  TSNode object{};
};

// Gives nullopt for `new` expressions, for callees that are not members, and for members whose
// name is not static, so chain walks stop at all of these.
std::optional<CalleeMember> callee_member(TSNode call, std::string_view source) {
  std::optional<TsCall> view = ts_call(call);
  if (!view || view->is_new) return std::nullopt;
  std::optional<TsMember> member = ts_member(ts_unwrap_expression(view->callee));
  if (!member) return std::nullopt;
  std::optional<std::string> name = ts_member_static_name(member->node, source);
  if (!name) return std::nullopt;
  return CalleeMember{std::move(*name), member->object};
}

bool is_literal_kind(std::string_view kind) {
  return syntax::one_of(kind,
                        {"true", "false", "null", "number", "regex", "string", "template_string"});
}

bool has_handler_property(TSNode object, std::string_view source) {
  return ts_object_property_value(object, "handler", source).has_value();
}

}  // namespace

// The match is exact and case-sensitive. `common` separates the everyday method names from rarer
// ones, which may just as well be ordinary methods of unrelated objects, such as `copy` or
// `search`.
std::optional<HttpMethod> http_method_of(std::string_view name) {
  struct Row {
    std::string_view name;
    std::string_view method;
    bool common;
  };
  // Aliases need a row of their own because their name is not the method: `del` gives DELETE and
  // `opts` gives OPTIONS. The names in `kOthers` are simply upper-cased, so `m-search` gives
  // M-SEARCH.
  static constexpr Row kRows[] = {
      {"get", "GET", true},       {"post", "POST", true},       {"put", "PUT", true},
      {"patch", "PATCH", true},   {"delete", "DELETE", true},   {"del", "DELETE", true},
      {"head", "HEAD", true},     {"options", "OPTIONS", true}, {"all", "ALL", true},
      {"opts", "OPTIONS", false},
  };
  for (const Row& row : kRows) {
    if (row.name == name) return HttpMethod{std::string(row.method), row.common};
  }
  static constexpr std::string_view kOthers[] = {
      "acl",   "bind",     "checkout", "connect",    "copy",       "link",
      "lock",  "m-search", "merge",    "mkactivity", "mkcalendar", "mkcol",
      "move",  "notify",   "pri",      "propfind",   "proppatch",  "purge",
      "query", "rebind",   "report",   "search",     "source",     "subscribe",
      "trace", "unbind",   "unlink",   "unlock",     "unsubscribe"};
  for (std::string_view other : kOthers) {
    if (other == name) {
      std::string upper(name);
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      return HttpMethod{std::move(upper), false};
    }
  }
  return std::nullopt;
}

// Finds the path argument of a `route(path)` call under a chain of method calls. For
// `r.route("/x").get(a).post(b)` the walk starts at `post`, steps to `get`, then to `route`, and
// returns the node of "/x".
std::optional<TSNode> ts_find_route_chain(TSNode expression, std::string_view source) {
  TSNode node = expression;
  for (int step = 0; step < kChainSteps; ++step) {
    std::optional<TSNode> call = ts_as_call(node);
    if (!call) return std::nullopt;
    std::optional<CalleeMember> member = callee_member(*call, source);
    if (!member) return std::nullopt;
    if (member->name == "route") {
      // The dereference relies on `callee_member` having succeeded, which requires `ts_call` to
      // accept this same node. A `route` call without exactly one argument falls through to the
      // method check, which rejects the name and ends the walk.
      std::vector<TSNode> arguments = ts_call(*call)->arguments;
      if (arguments.size() == 1) return arguments[0];
    }
    if (!http_method_of(member->name)) return std::nullopt;
    node = member->object;
  }
  return std::nullopt;
}

// Names the variable a chain hangs on: `app.get("/", a).post("/", b)` gives "app", and a bare
// identifier gives itself. A chain starting from anything else, such as a call or `this.app`,
// gives nullopt.
std::optional<std::string> method_chain_root(TSNode expression, std::string_view source) {
  TSNode node = expression;
  for (int step = 0; step < kChainSteps; ++step) {
    TSNode stripped = ts_unwrap_expression(node);
    if (node_kind(stripped) == "identifier")
      return std::string(syntax::node_text(stripped, source));
    std::optional<TSNode> call = ts_as_call(stripped);
    if (!call) return std::nullopt;
    std::optional<CalleeMember> member = callee_member(*call, source);
    if (!member || !http_method_of(member->name)) return std::nullopt;
    node = member->object;
  }
  return std::nullopt;
}

// A single argument is enough here, unlike in the two handler checks below, which need a path
// argument before the handler.
std::optional<std::string> last_argument_name(TSNode call, std::string_view source) {
  std::optional<TsCall> view = ts_call(call);
  if (!view || view->arguments.empty()) return std::nullopt;
  TSNode last = view->arguments.back();
  if (node_kind(last) == "spread_element") return std::nullopt;
  TSNode stripped = ts_unwrap_expression(last);
  if (node_kind(stripped) == "identifier") return std::string(syntax::node_text(stripped, source));
  return ts_member_static_name(stripped, source);
}

// The strict check: only a function, a member or a call in last place counts. A bare identifier
// gives false, as its name alone does not show that it is a handler.
bool last_argument_is_handler_expression(TSNode call) {
  std::optional<TsCall> view = ts_call(call);
  if (!view || view->arguments.size() < 2) return false;
  TSNode last = view->arguments.back();
  if (node_kind(last) == "spread_element") return false;
  TSNode stripped = ts_unwrap_expression(last);
  std::string_view kind = node_kind(stripped);
  return kind == "arrow_function" || kind == "function_expression" || kind == "function" ||
         kind == "generator_function" || ts_member(stripped).has_value() ||
         ts_as_call(stripped).has_value();
}

// The lenient counterpart: anything that could be a handler counts, including identifiers and
// spreads. Only literals and objects without a `handler` property are ruled out.
bool last_argument_may_hold_handler(TSNode call, std::string_view source) {
  std::optional<TsCall> view = ts_call(call);
  if (!view || view->arguments.size() < 2) return false;
  TSNode last = view->arguments.back();
  if (node_kind(last) == "spread_element") return true;
  TSNode stripped = ts_unwrap_expression(last);
  std::string_view kind = node_kind(stripped);
  if (is_literal_kind(kind)) return false;
  if (kind == "object") return has_handler_property(stripped, source);
  return true;
}

// Tells whether a value is plain data that cannot handle a request. Identifiers, calls and
// functions give false, and an array is static only if each element is.
bool is_static_route_value(TSNode expression, std::string_view source, int depth) {
  if (depth > kValueDepth) return false;
  TSNode stripped = ts_unwrap_expression(expression);
  std::string_view kind = node_kind(stripped);
  // Must come before the literal test, since `is_literal_kind` also accepts a regex.
  if (kind == "regex") return false;
  if (is_literal_kind(kind)) return true;
  if (kind == "array") {
    for (const std::optional<TSNode>& element : ts_array_elements(stripped)) {
      // A hole in the array arrives as an empty optional and is tested first, because the later
      // conditions dereference the element.
      if (!element || node_kind(*element) == "spread_element" ||
          !is_static_route_value(*element, source, depth + 1))
        return false;
    }
    return true;
  }
  if (kind == "object") return !has_handler_property(stripped, source);
  return false;
}

// Argument 0 is skipped as the path. With no further arguments the loop does not run and the
// answer is true, so callers that need a second argument must check for it themselves.
bool trailing_arguments_are_static(TSNode call, std::string_view source) {
  std::optional<TsCall> view = ts_call(call);
  if (!view) return false;
  for (std::size_t i = 1; i < view->arguments.size(); ++i) {
    TSNode argument = view->arguments[i];
    if (node_kind(argument) == "spread_element" || !is_static_route_value(argument, source, 0))
      return false;
  }
  return true;
}

// Narrower than the static check: each argument after the first must be an object without
// `handler`, so a string or array fails. A call with one argument passes here too.
bool trailing_arguments_are_plain_options(TSNode call, std::string_view source) {
  std::optional<TsCall> view = ts_call(call);
  if (!view) return false;
  for (std::size_t i = 1; i < view->arguments.size(); ++i) {
    TSNode argument = view->arguments[i];
    if (node_kind(argument) == "spread_element") return false;
    TSNode stripped = ts_unwrap_expression(argument);
    if (node_kind(stripped) != "object" || has_handler_property(stripped, source)) return false;
  }
  return true;
}

bool starts_like_route_path(TSNode binary, std::string_view source) {
  std::optional<TsBinary> view = ts_binary(binary, source);
  if (!view) return false;
  std::optional<std::string> left = ts_string_literal_value(view->left, source);
  return left && (left->starts_with('/') || left->starts_with('*'));
}

// Treats a relative module named after a framework as that framework: "./lib/express.js" gives
// "express". Bare package specifiers give nullopt.
std::optional<std::string_view> framework_of_local_module(std::string_view specifier) {
  if (!specifier.starts_with("./") && !specifier.starts_with("../")) return std::nullopt;
  std::string_view rest = specifier;
  while (rest.ends_with('/'))
    rest.remove_suffix(1);
  auto last_segment = [](std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
  };
  std::string_view name = last_segment(rest);
  for (std::string_view extension : {".js", ".cjs", ".mjs", ".ts", ".cts", ".mts"})
    if (name.ends_with(extension)) {
      name.remove_suffix(extension.size());
      break;
    }
  // An index file is named by its folder: "../koa/index.js" is cut to "../koa" and gives "koa".
  // The size test keeps out a bare "index", which has no slash to cut at.
  if (name == "index" && rest.size() > 5) name = last_segment(rest.substr(0, rest.rfind('/')));
  if (name == "koa") return "koa";
  for (std::string_view framework : router_frameworks())
    if (name == framework) return framework;
  return std::nullopt;
}

std::string package_of_module(std::string_view specifier) {
  if (std::optional<std::string_view> framework = framework_of_local_module(specifier))
    return std::string(*framework);
  return package_of_specifier(specifier);
}

// The framework test runs first, so that a relative path like "./lib/express" counts as a
// framework and not as a local module. A leading `#` marks a Node subpath import, which belongs to
// the importing package.
RouterOrigin router_origin_of_package(std::string_view specifier) {
  std::string package = package_of_module(specifier);
  if (is_router_framework(package)) return {RouterOrigin::Kind::Framework, {}};
  if (package.empty() || package.starts_with('#') || package.starts_with('.') ||
      package.starts_with('/'))
    return {RouterOrigin::Kind::Local, {}};
  if (declares_no_routes(package)) return {RouterOrigin::Kind::NoRoutes, {}};
  return {RouterOrigin::Kind::Package, std::move(package)};
}

bool origin_yields_no_path(const RouterOrigin& origin) {
  switch (origin.kind) {
    case RouterOrigin::Kind::Framework:
    case RouterOrigin::Kind::NoRoutes:
      return true;
    case RouterOrigin::Kind::Package:
      // Node builtins and environment configuration packages are the exceptions among packages.
      return !is_node_builtin(origin.package) && !is_env_config_package(origin.package);
    case RouterOrigin::Kind::Local:
      return false;
  }
  return false;
}

// A lone "/" or an empty text is no prefix, since it adds nothing to a path, and neither is text
// without a leading slash, such as "api".
PrefixValues literal_mount_prefix(std::string_view text) {
  if (text.size() > 1 && text.front() == '/')
    return {PrefixValues::Kind::Paths, {std::string(text)}};
  return {PrefixValues::Kind::NotPath, {}};
}

std::string mount_prefix_caveat(const std::optional<std::string>& prefix) {
  if (prefix)
    return fmt::format(
        "routes are mounted under a prefix \"{}\"; listed paths under it are relative", *prefix);
  return "routes are mounted under a prefix that is not a string literal; listed paths under it "
         "are relative";
}

// Prefixes are stored innermost first, as `mount_join` appends each outer one, so they are read in
// reverse. Prefixes {"/users", "/api"} with path "/:id" build "/api", "/api/users", then
// "/api/users/:id".
std::string mounted_full_path(const MountedPath& mounted) {
  if (mounted.prefixes.empty()) return mounted.path;
  std::string joined;
  for (auto it = mounted.prefixes.rbegin(); it != mounted.prefixes.rend(); ++it) {
    std::string_view prefix = *it;
    // Skipping empty prefixes also protects the `front()` calls below, which need a character to
    // read.
    if (prefix.empty()) continue;
    if (!joined.empty() && joined.back() == '/') {
      if (prefix.front() == '/') prefix.remove_prefix(1);
    } else if (prefix.front() != '/') {
      joined += '/';
    }
    joined += prefix;
  }
  std::string_view path = mounted.path;
  // The root route of a mounted router is served at the mount point itself: "/" under "/api" gives
  // "/api". With only empty prefixes the path stays "/".
  if (path == "/" && !joined.empty()) return joined;
  if (!joined.empty() && joined.back() == '/' && path.starts_with('/')) path.remove_prefix(1);
  joined += path;
  return joined;
}

// Adds one enclosing mount to a route, so nested mounts are applied from the inside out. Gives
// nullopt where the style cannot join the two, and the caller must then drop or skip that path.
std::optional<MountedPath> mount_join(const MountedPath& mounted, TsMountStyle style,
                                      std::string_view segment) {
  // An empty segment adds no prefix. The deferred style keeps its prefix list for later joins,
  // while the others flatten it into the path.
  if (segment.empty()) {
    if (style == TsMountStyle::DeferredJoin) return mounted;
    return MountedPath{mounted_full_path(mounted), {}};
  }
  if (style == TsMountStyle::DeferredJoin) {
    if (mounted.path.starts_with('*')) return std::nullopt;
    // A segment ending in a slash is accepted only above an inner prefix that starts with one:
    // "/api/" over "/users" flattens to "/api/users", but "/api/" directly over a route gives
    // nullopt.
    if (segment.ends_with('/') && (mounted.prefixes.empty() || mounted.prefixes.back().empty() ||
                                   !mounted.prefixes.back().starts_with('/')))
      return std::nullopt;
    MountedPath joined = mounted;
    joined.prefixes.emplace_back(segment);
    return joined;
  }
  std::string full = mounted_full_path(mounted);
  switch (style) {
    // Trailing slashes of the segment are dropped: "/api/" over "/users" gives "/api/users". A
    // segment of slashes only leaves the path unchanged.
    case TsMountStyle::TrimmedJoin: {
      if (full.starts_with('*')) return std::nullopt;
      std::string_view trimmed = segment;
      while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.remove_suffix(1);
      if (trimmed.empty()) return MountedPath{full, {}};
      if (full == "/") return MountedPath{std::string(trimmed), {}};
      return MountedPath{std::string(trimmed) + full, {}};
    }
    // Concatenates without touching slashes, so "/api/" over "/x" gives "/api//x".
    case TsMountStyle::PlainJoin:
      if (full.starts_with('*')) return std::nullopt;
      if (full == "/") return MountedPath{std::string(segment), {}};
      return MountedPath{std::string(segment) + full, {}};
    case TsMountStyle::SlashJoin: {
      std::string head =
          segment.starts_with('/') ? std::string(segment) : "/" + std::string(segment);
      if (full == "/") return MountedPath{head, {}};
      if (!head.ends_with('/')) head += '/';
      std::string_view tail = full;
      if (tail.starts_with('/')) tail.remove_prefix(1);
      return MountedPath{head + std::string(tail), {}};
    }
    // Already handled by the early return above; listed to keep the switch complete.
    case TsMountStyle::DeferredJoin:
      break;
  }
  return std::nullopt;
}

}  // namespace zelvane::obligations::ts
