// Which object an expression of a TS/JS file refers to and where its value comes from, as the
// route readers judge them: the receiver of a route, the parent and children of a mount, the
// origin recorded for a variable, the prefixes a mount's first argument can stand for.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "languages/ts/obligations/declarations.h"
#include "languages/ts/obligations/expression.h"
#include "languages/ts/obligations/mounts/route_state.h"
#include "languages/ts/obligations/shared_helpers.h"

namespace zelvane::obligations::ts {

/// The package and imported name (none for a default or namespace binding) of an import binding.
struct ImportedName {
  std::string package;
  std::optional<std::string> imported;
};

/// What the route readers read of the rest of a file's state; the driver fills it from its own.
struct RouteFileView {
  std::string_view source;
  /// The known server frameworks the file imports, in the fixed list's order.
  std::vector<std::string> server_frameworks;
  BindingCountOf binding_count = [](std::string_view) -> std::uint32_t { return 0; };
  /// The first import binding of a local name; none when no import binds it.
  std::function<std::optional<ImportedName>(std::string_view)> import_binding_of =
      [](std::string_view) -> std::optional<ImportedName> { return std::nullopt; };
  /// The packages of the file's imports, in source order.
  std::vector<std::string> import_packages;
  /// What the file's simple declarations bind: constant strings, functions, methods taken off
  /// objects, route chains.
  BoundAliases bound;
  /// The origin of the value last bound to each variable.
  std::unordered_map<std::string, ObjectOrigin> object_origins;
  /// Whether an expression is the express module object.
  std::function<bool(TSNode)> is_express_module = [](TSNode) { return false; };
  LineStarts line_starts;
  /// Where the route readers' caveats go: the line and the text.
  std::function<void(std::uint32_t, std::string)> push_route_caveat = [](std::uint32_t,
                                                                         std::string) {};
  /// Told each server framework a recorded route counts as detected by.
  std::function<void(std::string_view)> add_route_detector = [](std::string_view) {};

  std::uint32_t line_of(std::uint32_t position) const {
    return line_of_offset(line_starts, position);
  }

  bool imports_server_framework() const { return !server_frameworks.empty(); }
  bool imports(std::string_view package) const;
  bool bound_more_than_once(std::string_view name) const { return binding_count(name) >= 2; }
};

/// References and origins are followed at most this deep.
inline constexpr std::uint32_t kMaxOriginDepth = 256;

/// The object `expression` refers to: a name, the node that creates it, or unknown. A call of a
/// chainable method (`use`, `route`, a routing method, ...) refers to its receiver. `holder`, when
/// given, is the node `expression` is a part of (the member, call or assignment it sits in): a
/// name is then judged by its place there instead of by a climb of the tree from the file's root.
ObjectRef object_ref_of(const RouteFileView& view, TSNode expression, TSNode holder = TSNode{});

/// The origin of a variable: unknown when bound more than once, else the origin recorded for
/// it, else that of the package an import binds it to.
ObjectOrigin origin_of_name(const RouteFileView& view, std::string_view name);

/// Where the value of `expression` comes from; `holder` is what it is for `object_ref_of`.
ObjectOrigin origin_of_expression(const RouteFileView& view, TSNode expression,
                                  TSNode holder = TSNode{}, std::uint32_t depth = 0);

/// Where the object the constructor or factory called by `call` builds comes from.
ObjectOrigin origin_of_constructor(const RouteFileView& view, const TsCall& call,
                                   std::uint32_t depth = 0);

/// Records the origin of the value an `=` assigns to a plain name; a name given values of two
/// kinds (or of two packages) becomes unknown.
void note_assignment_origin(RouteFileView& view, TSNode assignment);

/// The route bookkeeping of a declaration `x = init` (`init` none without an initializer): the
/// origin of `init` for `x` unless it is a `require(...)` call, and `x` as an alias of the object
/// `init` refers to.
void note_declared_object(RouteFileView& view, RouteState& routes, std::string_view name,
                          std::optional<TSNode> init);

/// Records a name assigned another object (`api = app`) as an alias of it.
void note_router_alias(const RouteFileView& view, RouteState& routes, TSNode assignment);

}  // namespace zelvane::obligations::ts
