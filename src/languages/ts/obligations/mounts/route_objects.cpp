/*
 * Answers two questions about an expression: which object it refers to, and whether that object
 * comes from a server framework, another package, a plain value or somewhere unknown. The origin
 * functions call one another while they peel off calls, members and constructors, with a depth
 * limit that ends in an unknown origin. Their base case is a name, looked up in the origins stored
 * on the view and then in the imports. The `note_` functions fill those origins and the alias list
 * from declarations and assignments, so a lookup sees just what was noted before it.
 */
#include "languages/ts/obligations/mounts/route_objects.h"

#include <algorithm>
#include <array>

#include "languages/ts/obligations/mount_helpers.h"

namespace zelvane::obligations::ts {
namespace {

// Constructors of plain values, never routers.
constexpr std::array<std::string_view, 15> kValueConstructors = {
    "Array",   "Date",     "Error", "FormData", "Headers",         "Map",     "Object", "Promise",
    "Request", "Response", "Set",   "URL",      "URLSearchParams", "WeakMap", "WeakSet"};

// Methods that return the object they are called on, so a chain of them still refers to it.
constexpr std::array<std::string_view, 7> kChainableMethods = {
    "on", "use", "route", "routes", "prefix", "register", "middleware"};

// HTTP methods count too, so in `app.get('/x', h).use(m)` the `use` call still refers to `app`.
bool is_chainable(std::string_view name) {
  return std::find(kChainableMethods.begin(), kChainableMethods.end(), name) !=
             kChainableMethods.end() ||
         http_method_of(name).has_value();
}

ObjectOrigin origin_of_package(std::string_view specifier) {
  // A koa application routes nothing itself, but mounts the routers that do.
  if (package_of_module(specifier) == "koa") return ServerFrameworkOrigin{};
  const RouterOrigin origin = router_origin_of_package(specifier);
  switch (origin.kind) {
    case RouterOrigin::Kind::Framework:
      return ServerFrameworkOrigin{};
    case RouterOrigin::Kind::Package:
      return ModuleOrigin{origin.package};
    case RouterOrigin::Kind::NoRoutes:
      return NotObjectOrigin{};
    // A module of the project itself may export anything, so its origin is unknown rather than a
    // non-router.
    case RouterOrigin::Kind::Local:
      return UnknownOrigin{};
  }
  return UnknownOrigin{};
}

// The specifier of `require("x")`, through wrappers; none for anything else.
std::optional<std::string> required_specifier(const TsCall& call, std::string_view source) {
  // `new require("x")` and calls with more or fewer than one argument are not taken for module
  // loads.
  if (call.is_new || call.arguments.size() != 1) return std::nullopt;
  if (ts_unwrapped_reference_name(call.callee, call.node, source) != "require") {
    return std::nullopt;
  }
  return ts_string_literal_value(call.arguments.front(), source);
}

// The member expression `expression` is, through wrappers; none for anything else.
std::optional<TsMember> object_member(TSNode expression) {
  const auto node = ts_as_member(expression);
  if (!node) return std::nullopt;
  return ts_member(*node);
}

// An expression with the node that holds it, when known.
struct HeldExpression {
  TSNode node{};
  TSNode holder{};

  // The ancestors that judge whether the expression is a reference: its holder, when known. An
  // empty node is left to the climb, which is where the tree may place it apart from its holder.
  syntax::Ancestors ancestors() const {
    if (ts_node_is_null(holder) || ts_node_start_byte(node) == ts_node_end_byte(node)) return {};
    return syntax::Ancestors(&holder, 1);
  }
};

// `expression` with every wrapper stripped, held by the last wrapper taken off or else by
// `holder`.
HeldExpression unwrap_held(TSNode expression, TSNode holder) {
  const TSNode node = ts_unwrap_expression(expression, holder);
  return {node, holder};
}

// Two module origins agree only if the package is the same; for the other kinds the alternative
// held by the variant is enough.
bool same_origin_kind(const ObjectOrigin& a, const ObjectOrigin& b) {
  return a.index() == b.index() &&
         (!std::holds_alternative<ModuleOrigin>(a) ||
          std::get<ModuleOrigin>(a).package == std::get<ModuleOrigin>(b).package);
}

}  // namespace

bool RouteFileView::imports(std::string_view package) const {
  return std::find(server_frameworks.begin(), server_frameworks.end(), package) !=
         server_frameworks.end();
}

// Walks from the outermost call inwards. `app.use(a).get('/x', h)` goes from `get` to `use` to
// `app` and answers the name `app` with its position. A constructed object or the result of a call
// that is not chainable, such as `express()`, has no name and is identified by its span. Chains
// longer than `kMaxReferenceDepth` steps end as unknown.
ObjectRef object_ref_of(const RouteFileView& view, TSNode expression, TSNode holder) {
  HeldExpression held{expression, holder};
  for (std::uint32_t step = 0; step < kMaxReferenceDepth; ++step) {
    held = unwrap_held(held.node, held.holder);
    const TSNode node = held.node;
    if (const std::string_view name = ts_reference_name(node, view.source, held.ancestors());
        !name.empty()) {
      return ObjectName{std::string(name), ts_start(node)};
    }
    const auto call = ts_call(node);
    // An expression that is neither a name nor a call cannot be followed further.
    if (!call) return UnknownObject{};
    if (call->tagged) return UnknownObject{};
    if (call->is_new) return ObjectSpan{object_span_key(node)};
    const auto member = object_member(call->callee);
    const auto method = ts_member_property_name(node, view.source);
    // express's `set(name, value)` gives its application back; `set(name)` reads a setting.
    const bool setter = method && *method == "set" && call->arguments.size() == 2;
    if (!member || !method || (!is_chainable(*method) && !setter))
      return ObjectSpan{object_span_key(node)};
    // Moves on to the object of the method, with the member expression as its new holder.
    held = {member->object, member->node};
  }
  return UnknownObject{};
}

ObjectOrigin origin_of_name(const RouteFileView& view, std::string_view name) {
  // Tested first, so that neither a stored origin nor an import is trusted for a name that may
  // stand for several values.
  if (view.bound_more_than_once(name)) return UnknownOrigin{};
  // An origin noted from a declaration or assignment takes precedence over an import of the same
  // name.
  if (const auto found = view.object_origins.find(std::string(name));
      found != view.object_origins.end()) {
    return found->second;
  }
  if (const auto imported = view.import_binding_of(name)) {
    return origin_of_package(imported->package);
  }
  return UnknownOrigin{};
}

ObjectOrigin origin_of_expression(const RouteFileView& view, TSNode expression, TSNode holder,
                                  std::uint32_t depth) {
  if (depth > kMaxOriginDepth) return UnknownOrigin{};
  const HeldExpression held = unwrap_held(expression, holder);
  const TSNode node = held.node;
  // Literals, functions and object expressions can never be routers, which lets callers drop calls
  // such as `'/x'.get(...)` without a caveat.
  switch (ts_kind(node, view.source, held.ancestors())) {
    case TsKind::BooleanLiteral:
    case TsKind::NullLiteral:
    case TsKind::NumericLiteral:
    case TsKind::BigIntLiteral:
    case TsKind::RegExpLiteral:
    case TsKind::StringLiteral:
    case TsKind::TemplateLiteral:
    case TsKind::ArrayExpression:
    case TsKind::ArrowFunctionExpression:
    case TsKind::FunctionExpression:
    case TsKind::ObjectExpression:
      return NotObjectOrigin{};
    case TsKind::IdentifierReference:
      return origin_of_name(view, syntax::node_text(node, view.source));
    default:
      break;
  }
  const auto call = ts_call(node);
  if (!call || call->tagged) return UnknownOrigin{};
  if (call->is_new) return origin_of_constructor(view, *call, depth + 1);
  // Has to come before the general call cases; otherwise `require` itself would be looked up as
  // the constructor's name.
  if (const auto specifier = required_specifier(*call, view.source)) {
    return origin_of_package(*specifier);
  }
  // The result of a method call takes the origin of the object it is called on: `express.Router()`
  // leads to `express` and from there to its package.
  if (const auto member = object_member(call->callee)) {
    return origin_of_expression(view, member->object, member->node, depth + 1);
  }
  return origin_of_constructor(view, *call, depth + 1);
}

ObjectOrigin origin_of_constructor(const RouteFileView& view, const TsCall& call,
                                   std::uint32_t depth) {
  if (depth > kMaxOriginDepth) return UnknownOrigin{};
  const TSNode node = ts_unwrap_expression(call.callee);
  if (const std::string_view name =
          ts_unwrapped_reference_name(call.callee, call.node, view.source);
      !name.empty()) {
    ObjectOrigin origin = origin_of_name(view, name);
    // The built-in names count only when nothing is known about the name, so a `Map` imported from
    // a package keeps the origin of that package.
    if (std::holds_alternative<UnknownOrigin>(origin) &&
        std::find(kValueConstructors.begin(), kValueConstructors.end(), name) !=
            kValueConstructors.end()) {
      return NotObjectOrigin{};
    }
    return origin;
  }
  if (const auto member = object_member(node)) {
    return origin_of_expression(view, member->object, member->node, depth + 1);
  }
  // Reached when the callee is neither a name nor a member, as in `require('express')()`. The
  // callee is then judged as an expression, and the inner `require` gives the package.
  const HeldExpression callee = unwrap_held(call.callee, call.node);
  return origin_of_expression(view, callee.node, callee.holder, depth + 1);
}

void note_assignment_origin(RouteFileView& view, TSNode assignment) {
  const auto assigned = ts_assignment(assignment, view.source);
  if (!assigned || assigned->op != "=") return;
  const HeldExpression target{assigned->target, assignment};
  const std::string_view name = ts_reference_name(target.node, view.source, target.ancestors());
  if (name.empty()) return;
  ObjectOrigin origin = origin_of_expression(view, assigned->value, assignment);
  const auto [slot, inserted] = view.object_origins.try_emplace(std::string(name), origin);
  if (inserted) return;
  // Assignments that disagree make the origin unknown: `app = express()` followed by `app = new
  // Map()` can no longer be relied on. Once unknown it stays so through later assignments, because
  // a known origin never matches it.
  slot->second = same_origin_kind(slot->second, origin) ? origin : ObjectOrigin{UnknownOrigin{}};
}

void note_declared_object(RouteFileView& view, RouteState& routes, std::string_view name,
                          std::optional<TSNode> init) {
  if (init) {
    const auto call = ts_call(ts_unwrap_expression(*init));
    // A `require("x")` initialiser stores no origin, so a lookup of the name can go on to the
    // import bindings. Any other initialiser overwrites what was stored.
    if (!call || !required_specifier(*call, view.source)) {
      view.object_origins[std::string(name)] = origin_of_expression(view, *init);
    }
  }
  // The alias is added even without an initialiser, as an unknown object, so the declaration still
  // shows up in the list.
  routes.aliases.push_back(
      {std::string(name), init ? object_ref_of(view, *init) : ObjectRef{UnknownObject{}}});
}

void note_router_alias(const RouteFileView& view, RouteState& routes, TSNode assignment) {
  const auto assigned = ts_assignment(assignment, view.source);
  if (!assigned) return;
  const HeldExpression target{assigned->target, assignment};
  const std::string_view name = ts_reference_name(target.node, view.source, target.ancestors());
  if (name.empty()) return;
  routes.aliases.push_back(
      {std::string(name), assigned->op == "=" ? object_ref_of(view, assigned->value, assignment)
                                              : ObjectRef{UnknownObject{}}});
}

}  // namespace zelvane::obligations::ts
