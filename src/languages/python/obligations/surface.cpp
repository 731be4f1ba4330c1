/*
 * Turns the nodes of a Python file into context entries and caveats. `py_surface_walk` feeds the
 * nodes to `py_surface_node`, which picks a reader by kind; the readers share nothing but the
 * `PyFileContext`. Document order matters, because `read_assignment` overwrites or erases what
 * earlier assignments to the same key left behind, and later nodes are judged by the state at that
 * moment. The helpers at the end answer questions about literals and base classes without changing
 * the context.
 */
#include "languages/python/obligations/surface.h"

#include "languages/python/obligations/ast.h"
#include "languages/python/obligations/click.h"
#include "languages/python/obligations/effects.h"
#include "languages/python/obligations/env.h"
#include "languages/python/obligations/leak.h"
#include "languages/python/obligations/routes/request_paths.h"
#include "languages/python/obligations/routes/route_declarations.h"
#include "languages/python/obligations/routes/routes.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::one_of;

// Runs one assignment through independent checks (environs object, environment alias, route alias,
// django list, rest_framework object, plain data) and only then settles the value binding. Each
// check that keeps a mark per key also clears it when the new value no longer fits, so that a
// rebound name does not keep its old meaning.
void read_assignment(PyFileContext& context, TSNode node) {
  auto left = py_child(node, PyField::Left);
  auto right = py_child(node, PyField::Right);
  // A bare annotation such as `x: int` has no right side and binds nothing.
  if (!left || !right) return;
  if (node_kind(*right) == "call") {
    auto function = py_child(*right, PyField::Function);
    auto origin = function ? py_object_origin(context, *function) : std::nullopt;
    if (origin && *origin == "environs.Env")
      if (auto dotted = py_dotted_text(*left, context.source))
        context.environs_names.insert(*dotted);
  }
  // `name` is the target as written, `key` is what it resolves to in the context. Sets keyed by
  // `name` and sets keyed by `key` are both updated below, so take care which of the two a set
  // expects.
  auto name = py_dotted_text(*left, context.source);
  auto key = py_resolve_object_name(context, *left);
  if (!name || !key) return;

  // An alias of the whole process environment.
  bool environ_alias = false;
  // Only a plain name can become an alias here; `self.env = os.environ` does not.
  if (node_kind(*left) == "identifier") {
    auto origin = py_object_origin(context, *right);
    if (origin && py_is_os_environ(*origin)) {
      environ_alias = true;
    } else if (node_kind(*right) == "identifier") {
      // Aliases chain: after `env = os.environ`, the assignment `e = env` finds the key of `env`
      // in the set and makes `e` an alias too. This relies on the assignments being read in order.
      auto right_key = py_binding_key_of(context, *right);
      environ_alias = right_key && context.environ_alias_keys.contains(*right_key);
    }
  }
  if (!environ_alias) {
    context.environ_alias_keys.erase(*key);
  } else {
    add_detector(context, Family::Env, "os");
    context.bound_names.insert(*name);
    context.environ_alias_keys.insert(*key);
    // Without a declared list of public names every name counts as listed; with one, only its
    // members do.
    bool listed = !context.declared_all ||
                  std::find(context.declared_all->begin(), context.declared_all->end(), *name) !=
                      context.declared_all->end();
    // The caveat is for names that other modules can reach: `env` gets one, `_env` does not, and
    // neither does a name whose key differs from its text. The `empty()` test keeps `front()` from
    // being called on an empty string.
    if ((name->empty() || name->front() != '_') && *key == *name && listed)
      push_caveat(context,
                  "module-level alias " + *name +
                      " of the whole environment can be read from other modules",
                  syntax::node_line(*left), Family::Env);
  }

  // A name that stands for a route-declaring method (`get = router.get`).
  std::optional<RouteAlias> alias;
  if (node_kind(*left) == "identifier") alias = route_alias_of(context, *right);
  if (alias) {
    context.bound_names.insert(*name);
    context.route_aliases[*key] = std::move(*alias);
  } else {
    // After `get = router.get`, a later `get = None` must stop calls of `get` from being read as
    // route declarations.
    context.route_aliases.erase(*key);
  }
  django_urlpatterns(context, node);

  if (node_kind(*right) == "call") {
    auto function = py_child(*right, PyField::Function);
    auto origin = function ? py_object_origin(context, *function) : std::nullopt;
    if (origin && py_first_segment(*origin) == "rest_framework") context.drf_names.insert(*name);
  }
  if (py_is_plain_value(context, *right))
    context.plain_data_names.insert(*name);
  else
    context.plain_data_names.erase(*name);

  // A resolved value is handled completely in this block, which ends in a return; the code after
  // it therefore deals only with values of unknown kind. The foreign and plain marks describe
  // unresolved values, so they go as soon as a value is known.
  PyValue value = py_resolve_value_nested(context, *right);
  if (value.kind != PyValue::Kind::Unknown) {
    context.foreign_value_keys.erase(*key);
    context.plain_value_keys.erase(*key);
    if (value.kind == PyValue::Kind::Parameter) {
      context.bindings.erase(*key);
    } else if (value.kind == PyValue::Kind::TyperAppKey && value.text.empty()) {
      // An app with no text yet is new: its details are read and it is bound under the variable's
      // own key, so `app` refers to itself by that key. An app value that already carries a text
      // takes the last branch and keeps it, so a second name leads to the same app.
      read_typer_app(context, *key, *right);
      py_record_assignment(context, *key,
                           PyValue{.kind = PyValue::Kind::TyperAppKey, .text = *key});
    } else {
      py_record_assignment(context, *key, std::move(value));
    }
    return;
  }
  if (py_is_foreign_value(context, *right))
    context.foreign_value_keys.insert(*key);
  else
    context.foreign_value_keys.erase(*key);
  bool plain = false;
  std::string_view kind = node_kind(*right);
  // The value could not be resolved, but its syntax alone shows that it is a builtin value.
  if (one_of(kind, {"set", "true", "none", "list", "false", "float", "tuple", "string", "integer",
                    "dictionary", "set_comprehension", "list_comprehension", "concatenated_string",
                    "dictionary_comprehension"})) {
    plain = true;
  } else if (kind == "call") {
    auto function = py_child(*right, PyField::Function);
    if (function) {
      // The origin is asked before the builtin names, so a callee with a known origin is judged by
      // the module it comes from even if it is spelled like a builtin.
      if (auto origin = py_object_origin(context, *function)) {
        plain = py_is_plain_stdlib_module(py_first_segment(*origin));
      } else if (node_kind(*function) == "identifier") {
        std::string_view callee = text_of(context, *function);
        if (one_of(callee, {"set", "str", "int", "dict", "list", "bool", "open", "tuple", "float",
                            "bytes", "frozenset"})) {
          plain = true;
        } else if (auto found = context.classes.find(std::string(callee));
                   found != context.classes.end()) {
          // Calling a class of this file counts as plain when the class has no base list or
          // nothing but `object` in it. With `class A: pass`, `a = A()` is plain; with `class
          // B(Base)` it is not, as `Base` may bring behaviour of its own.
          auto bases = py_child(found->second, PyField::Superclasses);
          plain = !bases || py_bases_all_object(context, *bases);
        }
      }
    }
  }
  if (plain) {
    context.bound_names.insert(*name);
    context.plain_value_keys.insert(*key);
  } else {
    context.plain_value_keys.erase(*key);
  }
  // The value is unknown, so the earlier binding has to go: after `x = "/a"` and then `x = f()`,
  // `x` must no longer resolve to "/a".
  context.bindings.erase(*key);
}

// Recognises a raw server callable by its parameter names alone. `start_response` is enough for
// WSGI, while ASGI needs `scope`, `receive` and `send` together, because each of those is common
// by itself. A file with a detected web framework is skipped.
void read_function(PyFileContext& context, TSNode node) {
  if (py_detect_web_framework(context)) return;
  std::vector<std::string> parameters = py_function_parameters(node, context.source);
  auto has = [&](std::string_view name) {
    return std::find(parameters.begin(), parameters.end(), name) != parameters.end();
  };
  if (has("start_response") || (has("scope") && has("receive") && has("send")))
    push_caveat(context,
                "requests are handled by a raw WSGI or ASGI callable; routes cannot be enumerated",
                syntax::node_line(node), Family::Route);
}

void read_class(PyFileContext& context, TSNode node) {
  // Comes before the early return below, so classes without a base list reach this reader too.
  read_pydantic_settings(context, node);
  auto superclasses = py_child(node, PyField::Superclasses);
  if (!superclasses) return;
  std::vector<TSNode> bases = syntax::node_children(*superclasses);
  for (TSNode base : bases) {
    auto origin = py_object_origin(context, base);
    if (!origin) continue;
    std::string_view first = py_first_segment(*origin);
    std::string_view last = py_last_segment(*origin);
    // Only the first and last segments of the origin are compared, so `click.Group` and
    // `click.core.Group` both match.
    bool command_class =
        (one_of(first, {"click", "rich_click", "asyncclick"}) &&
         one_of(last, {"Group", "Command", "BaseCommand", "MultiCommand", "CommandCollection"})) ||
        (first == "typer" && one_of(last, {"TyperCommand", "TyperGroup"}));
    if (!command_class) continue;
    std::string text = "class " + std::string(syntax::field_text(node, "name", context.source)) +
                       " extends " + *origin +
                       "; the commands and options it supplies are not enumerated";
    push_caveat(context, text, syntax::node_line(node), Family::Command);
    push_caveat(context, text, syntax::node_line(node), Family::Flag);
    // One matching base is enough; going on would repeat the pair of caveats for a class with two
    // command bases.
    break;
  }
  if (py_is_http_request_handler(context, bases))
    push_caveat(context, "requests are handled by a raw http server; routes cannot be enumerated",
                syntax::node_line(node), Family::Route);
}

// Reads the decorators together with what they decorate. Click and the routes get the whole
// decorator list, since several decorators can describe one command or route. Typer is asked
// decorator by decorator, for functions only, and only where the decorator holds a call. The
// definition inside is also a node of the walk and reaches `read_function` or `read_class`
// separately.
void read_decorated(PyFileContext& context, TSNode node) {
  auto definition = py_child(node, PyField::Definition);
  if (!definition) return;
  std::vector<TSNode> decorators;
  for (TSNode child : syntax::node_children(node))
    if (node_kind(child) == "decorator") decorators.push_back(child);
  read_click_command(context, *definition, decorators);
  if (node_kind(*definition) == "function_definition")
    for (TSNode decorator : decorators)
      if (auto call = syntax::first_child_of_kind(decorator, "call"))
        read_typer_command(context, *call, *definition);
  read_route_decorators(context, *definition, decorators);
}

}  // namespace

void py_surface_node(PyFileContext& context, TSNode node, TSNode parent, PyKind kind) {
  // Runs for every node and before the dispatch, so at an assignment it still sees the bindings
  // from before that assignment.
  py_check_request_path_node(context, node, kind);
  switch (kind) {
    case PyKind::Call:
      py_effect_catalogue(context, node);
      break;
    case PyKind::Assignment:
      read_assignment(context, node);
      break;
    case PyKind::AugmentedAssignment:
      // `+=` can extend a pattern list, but it leaves the name's recorded value binding as it is.
      django_urlpatterns(context, node);
      break;
    case PyKind::FunctionDefinition:
      read_function(context, node);
      break;
    case PyKind::ClassDefinition:
      read_class(context, node);
      break;
    case PyKind::DecoratedDefinition:
      read_decorated(context, node);
      break;
    case PyKind::Identifier:
    case PyKind::Attribute:
      py_leak_trace(context, node, parent);
      break;
    default:
      break;
  }
}

void py_surface_walk(PyFileContext& context) {
  // The nodes the tables' walk recorded, with their parents: asking the tree for a parent costs
  // a descent from the root, and walking it again costs as much as the first walk.
  if (!context.nodes.empty()) {
    // A token is none of the kinds the surface readers read.
    for (const PyTreeNode& at : context.nodes)
      if (at.named)
        py_surface_node(context, at.node,
                        at.parent == kNoParentNode ? TSNode{} : context.nodes[at.parent].node,
                        at.kind);
    return;
  }
  // With no recorded list, the parent comes from the walk's own ancestors and the kind is worked
  // out node by node.
  syntax::walk_preorder(context.root, [&](TSNode node, syntax::Ancestors ancestors) {
    py_surface_node(context, node, syntax::ancestor_in_walk(node, ancestors), py_kind(node));
  });
}

// Searches with its own stack instead of recursion. For `("a", "/b")` the tuple at depth 0 is
// opened and its strings are looked at with depth 1, where "/b" gives true. A collection at depth
// 64 is not opened, so a path nested that deep does not count.
bool py_is_path_literal(const PyFileContext& context, TSNode expr) {
  std::vector<std::pair<TSNode, int>> stack = {{expr, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (one_of(node_kind(node), {"set", "tuple", "list"})) {
      if (depth >= 64) continue;
      for (TSNode child : syntax::node_children(node))
        stack.push_back({child, depth + 1});
      continue;
    }
    auto text = py_string_value(node, context.source);
    if (text && !text->empty() && text->front() == '/') return true;
  }
  return false;
}

// Compares source text, so a keyword such as `metaclass=M` in the list also makes the answer
// false.
bool py_bases_all_object(const PyFileContext& context, TSNode superclasses) {
  for (TSNode base : syntax::node_children(superclasses))
    if (text_of(context, base) != "object") return false;
  return true;
}

// Matches the first and last segments of each base's origin: `http.server.BaseHTTPRequestHandler`
// qualifies through `http` and its ending. For `xmlrpc` and `wsgiref`, server classes count as
// well as handlers. `SocketServer` is the Python 2 name of `socketserver`. Bases with no known
// origin are passed over.
bool py_is_http_request_handler(const PyFileContext& context, const std::vector<TSNode>& bases) {
  for (TSNode base : bases) {
    auto origin = py_object_origin(context, base);
    if (!origin) continue;
    std::string_view first = py_first_segment(*origin);
    std::string_view last = py_last_segment(*origin);
    if (first == "http" && last.ends_with("HTTPRequestHandler")) return true;
    if ((first == "xmlrpc" || first == "wsgiref") &&
        (last.ends_with("Handler") || last.ends_with("Server")))
      return true;
    if ((first == "socketserver" || first == "SocketServer") && last.ends_with("RequestHandler"))
      return true;
  }
  return false;
}

}  // namespace zelvane::obligations::python
