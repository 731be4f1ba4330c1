// The small decisions the TS/JS route readers take about single expressions: whether a method
// name is an HTTP method, where the path of a `route(...)` chain is, which name a chain of
// method calls starts from, whether a route-shaped call's trailing arguments hold a handler or
// only data, where a router object comes from, how a literal mount prefix is taken, and how the
// prefixes of nested mounts join into a full path. Pure functions; none records anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "syntax/syntax.h"

namespace zelvane::obligations::ts {

/// An HTTP method: its upper-case text and whether it is one of the nine common ones.
struct HttpMethod {
  std::string method;
  bool common = false;
  friend bool operator==(const HttpMethod&, const HttpMethod&) = default;
};

/// The method a route-declaring method name stands for (`get`, `del`, `m-search`, ...); none
/// for any other name, upper-case names included.
std::optional<HttpMethod> http_method_of(std::string_view name);

/// Where a router object's value comes from.
struct RouterOrigin {
  enum class Kind : std::uint8_t { Framework, Package, NoRoutes, Local };
  Kind kind = Kind::Local;
  std::string package;  // for `Package`
  friend bool operator==(const RouterOrigin&, const RouterOrigin&) = default;
};

/// What an expression can give as a mount prefix.
struct PrefixValues {
  enum class Kind : std::uint8_t { NotPath, Paths, Dynamic };
  Kind kind = Kind::NotPath;
  std::vector<std::string> paths;  // for `Paths`
  friend bool operator==(const PrefixValues&, const PrefixValues&) = default;
};

/// A route path with the mount prefixes met so far, innermost first.
struct MountedPath {
  std::string path;
  std::vector<std::string> prefixes;
  friend bool operator==(const MountedPath&, const MountedPath&) = default;
};

/// How a mount form joins its prefix to the paths below it.
enum class TsMountStyle : std::uint8_t {
  TrimmedJoin = 0,
  PlainJoin = 1,
  DeferredJoin = 2,
  SlashJoin = 3,
};

/// The path argument of the `route(...)` call a chain of HTTP-method calls starts from
/// (`router.route(p).get(a).post(b)` gives `p`); none otherwise or past 256 calls.
std::optional<TSNode> ts_find_route_chain(TSNode expression, std::string_view source);

/// The identifier a chain of HTTP-method calls starts from (`app.get(x).post(y)` gives "app");
/// none otherwise or past 256 calls.
std::optional<std::string> method_chain_root(TSNode expression, std::string_view source);

/// The name of a call's last argument: a member's static property name or an identifier's
/// name; none for anything else, a spread or no arguments.
std::optional<std::string> last_argument_name(TSNode call, std::string_view source);

/// Whether the last of two or more arguments is written as a handler: a function, a member or
/// a call.
bool last_argument_is_handler_expression(TSNode call);

/// Whether the last of two or more arguments may hold a handler: anything but a literal, an
/// object only with a `handler` property, a spread always.
bool last_argument_may_hold_handler(TSNode call, std::string_view source);

/// Whether the expression is data: literals (not a regular expression), arrays of such data,
/// objects without a `handler` property. False from depth 257 on.
bool is_static_route_value(TSNode expression, std::string_view source, int depth = 0);

/// Whether every argument after the first is static data (true for at most one argument).
bool trailing_arguments_are_static(TSNode call, std::string_view source);

/// Whether every argument after the first is an object without a `handler` property.
bool trailing_arguments_are_plain_options(TSNode call, std::string_view source);

/// Whether the left operand of a binary expression is a string starting with `/` or `*`.
bool starts_like_route_path(TSNode binary, std::string_view source);

/// The server framework a relative specifier loads from the application's own folders, named by
/// its last segment (`./lib/express`, `../fastify`, `./vendor/koa/index.js`); none otherwise.
std::optional<std::string_view> framework_of_local_module(std::string_view specifier);

/// The package an import of `specifier` stands for: the framework a local module names, else
/// `package_of_specifier`.
std::string package_of_module(std::string_view specifier);

/// The origin of an object imported from `specifier`.
RouterOrigin router_origin_of_package(std::string_view specifier);

/// Whether values from this origin are no mount path at all (rather than a path computed at
/// run time).
bool origin_yields_no_path(const RouterOrigin& origin);

/// A literal mount prefix: `/x...` gives that path; "", "/" and a text without a leading slash
/// give `NotPath`.
PrefixValues literal_mount_prefix(std::string_view text);

/// The caveat of routes under a mount prefix, with the prefix when it is known.
std::string mount_prefix_caveat(const std::optional<std::string>& prefix);

/// The full path of a route under its prefixes.
std::string mounted_full_path(const MountedPath& mounted);

/// `mounted` under one more mount of `style` with the prefix `segment`; none when the two
/// cannot be joined.
std::optional<MountedPath> mount_join(const MountedPath& mounted, TsMountStyle style,
                                      std::string_view segment);

}  // namespace zelvane::obligations::ts
