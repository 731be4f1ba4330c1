// Which functions of a Python module depend on a module variable that the module's own
// functions change: a port would keep its own copy of that variable, which the kept Python code
// never sees.

#include <algorithm>
#include <set>
#include <utility>

#include "front_end/common/state_reads.h"
#include "languages/python/front/front_end.h"
#include "syntax/syntax.h"

namespace zelvane::front_end {
namespace {

using Names = std::set<std::string, std::less<>>;

// Methods that change the list, dict or set they are called on.
constexpr std::string_view kChangingMethods[] = {
    "append", "extend",     "insert", "remove",  "pop",  "popitem", "clear",
    "update", "setdefault", "add",    "discard", "sort", "reverse", "appendleft"};

// The list is not in sorted order, so the search has to be linear.
bool is_changing_method(std::string_view name) {
  return std::find(std::begin(kChangingMethods), std::end(kChangingMethods), name) !=
         std::end(kChangingMethods);
}

// The identifiers an assignment target binds: `x`, `x, y`, `(x, [y, z])`.
void bound_names(TSNode target, std::string_view source, Names& names) {
  syntax::walk_preorder(target, [&](TSNode node) {
    const std::string_view kind = syntax::node_kind(node);
    if (kind == "identifier") {
      names.emplace(syntax::node_text(node, source));
      return syntax::Walk::Skip;
    }
    if (kind == "pattern_list" || kind == "tuple_pattern" || kind == "list_pattern" ||
        kind == "parenthesized_expression" || kind == "list_splat_pattern" || kind == "tuple" ||
        kind == "list" || kind == "expression_list")
      return syntax::Walk::Into;
    // A subscript or attribute target binds no name: `x[k] = 1` must add neither `x` nor `k`.
    // changed_root deals with those targets.
    return syntax::Walk::Skip;
  });
}

// The variable a target that is changed in place stands for: `x[k]`, `x.a`, `x[k].a`.
std::optional<std::string_view> changed_root(TSNode node, std::string_view source) {
  // Steps inwards one level per round: `x[k].a` goes to `x[k]`, then to `x`, which is returned. A
  // bare `x` at depth 0 gives none, because assigning to it rebinds the name and changes nothing
  // in place. Any other kind of node on the way, such as a call, also gives none, as does nesting
  // beyond the limit.
  for (int depth = 0; depth < 64; ++depth) {
    const std::string_view kind = syntax::node_kind(node);
    std::optional<TSNode> next;
    if (kind == "subscript")
      next = syntax::child_by_field(node, "value");
    else if (kind == "attribute")
      next = syntax::child_by_field(node, "object");
    else if (kind == "identifier" && depth > 0)
      return syntax::node_text(node, source);
    if (!next) return std::nullopt;
    node = *next;
  }
  return std::nullopt;
}

// The definition is a handle into the syntax tree, so a Function must not outlive that tree; the
// names are copies.
struct Function {
  std::string name;
  TSNode definition;
  Names globals;  // declared `global`
  Names locals;   // parameters and names bound in the body, less the globals
};

// Whether `name` in `fn` is the module's variable of that name.
bool module_name(const Function& fn, std::string_view name) {
  // Python looks up a name the function doesn't bind in the module. So `cache[k] = 1` alone still
  // means the module's `cache`, while `cache = {}` without a `global` makes it local in the whole
  // function.
  return fn.globals.contains(name) || !fn.locals.contains(name);
}

// Reads the whole body before any use is judged, because in Python a binding anywhere in a
// function makes the name local throughout it, even on earlier lines.
Function read_function(std::string name, TSNode definition, std::string_view source) {
  Function fn{std::move(name), definition, {}, {}};
  if (auto params = syntax::child_by_field(definition, "parameters")) {
    syntax::walk_preorder(*params, [&](TSNode node) {
      if (syntax::node_kind(node) == "identifier")
        fn.locals.emplace(syntax::node_text(node, source));
    });
  }
  auto body = syntax::child_by_field(definition, "body");
  if (!body) return fn;
  syntax::walk_preorder(*body, [&](TSNode node) {
    const std::string_view kind = syntax::node_kind(node);
    // Nested scopes bind their own names.
    if (kind == "function_definition" || kind == "class_definition" || kind == "lambda")
      return syntax::Walk::Skip;
    if (kind == "global_statement") {
      for (TSNode id : syntax::node_children(node))
        if (syntax::node_kind(id) == "identifier")
          fn.globals.emplace(syntax::node_text(id, source));
    } else if (kind == "assignment" || kind == "augmented_assignment" || kind == "for_statement" ||
               kind == "for_in_clause") {
      if (auto left = syntax::child_by_field(node, "left")) bound_names(*left, source, fn.locals);
    } else if (kind == "as_pattern_target" || kind == "named_expression") {
      if (auto name = kind == "named_expression" ? syntax::child_by_field(node, "name")
                                                 : std::optional<TSNode>(node))
        bound_names(*name, source, fn.locals);
    }
    return syntax::Walk::Into;
  });
  // Must follow the walk: with `global n` and `n = 1`, the assignment has put `n` among the locals
  // too.
  for (const std::string& global : fn.globals)
    fn.locals.erase(global);
  return fn;
}

// Adds the module variables `fn` changes: assigns as a global, or changes in place.
void note_changes(const Function& fn, std::string_view source, const Names& variables,
                  Names& changed) {
  // Keeps a name only if the module binds it at top level and `fn` doesn't hide it, so
  // `items.append(1)` on a parameter `items` notes nothing.
  auto note = [&](std::optional<std::string_view> name) {
    if (name && variables.contains(*name) && module_name(fn, *name)) changed.emplace(*name);
  };
  auto body = syntax::child_by_field(fn.definition, "body");
  if (!body) return;
  syntax::walk_preorder(*body, [&](TSNode node) {
    const std::string_view kind = syntax::node_kind(node);
    // Unlike read_function, this walk enters lambdas, so a `cache.clear()` inside one counts as a
    // change by the function around it.
    if (kind == "function_definition" || kind == "class_definition") return syntax::Walk::Skip;
    if (kind == "assignment" || kind == "augmented_assignment" || kind == "delete_statement") {
      std::vector<TSNode> targets;
      if (kind == "delete_statement") {
        targets = syntax::node_children(node);
      } else if (auto left = syntax::child_by_field(node, "left")) {
        targets.push_back(*left);
      }
      for (TSNode target : targets) {
        Names plain;
        bound_names(target, source, plain);
        // Plain rebinding reaches the module only under a `global`; otherwise `n = 1` just makes a
        // local.
        for (const std::string& name : plain)
          if (fn.globals.contains(name)) note(name);
        const std::string_view target_kind = syntax::node_kind(target);
        // Each part of a multiple target has its own root: `a[0], b.x = 1, 2` changes both `a` and
        // `b`. The named-node test drops the commas and brackets.
        if (target_kind == "pattern_list" || target_kind == "tuple_pattern" ||
            target_kind == "expression_list") {
          for (TSNode part : syntax::node_children(target))
            if (ts_node_is_named(part)) note(changed_root(part, source));
        } else {
          note(changed_root(target, source));
        }
      }
    } else if (kind == "call") {
      auto callee = syntax::child_by_field(node, "function");
      if (callee && syntax::node_kind(*callee) == "attribute") {
        auto method = syntax::child_by_field(*callee, "attribute");
        auto object = syntax::child_by_field(*callee, "object");
        // The type of the object isn't known here, so the method's name alone decides:
        // `x.update(y)` counts as a change whatever `x` holds.
        if (method && object && syntax::node_kind(*object) == "identifier" &&
            is_changing_method(syntax::node_text(*method, source)))
          note(syntax::node_text(*object, source));
      }
    }
    return syntax::Walk::Into;
  });
}

}  // namespace

// Works in three passes: collect the module's variables and functions, find which variables the
// functions change, then find who reads those. The second must finish before the third starts,
// since a function may read a variable that only a later one changes. Only statements directly
// under the root are collected, so methods of classes are not. The result is empty when no
// variable is changed.
std::map<std::string, std::string> python_module_state_notes(TSNode root, std::string_view source) {
  Names variables;
  std::vector<Function> functions;
  for (TSNode statement : syntax::node_children(root)) {
    std::string_view kind = syntax::node_kind(statement);
    TSNode definition = statement;
    // Looks through the decorators and updates the kind as well, so that a decorated function
    // takes the same branch as a plain one.
    if (kind == "decorated_definition") {
      if (auto inner = syntax::child_by_field(statement, "definition")) definition = *inner;
      kind = syntax::node_kind(definition);
    }
    if (kind == "function_definition") {
      functions.push_back(read_function(std::string(syntax::field_text(definition, "name", source)),
                                        definition, source));
    } else if (kind == "expression_statement") {
      for (TSNode x : syntax::node_children(statement)) {
        const std::string_view x_kind = syntax::node_kind(x);
        if (x_kind != "assignment" && x_kind != "augmented_assignment") continue;
        if (auto left = syntax::child_by_field(x, "left")) bound_names(*left, source, variables);
      }
    }
  }
  if (variables.empty()) return {};
  Names changed;
  for (const Function& fn : functions)
    note_changes(fn, source, variables, changed);
  if (changed.empty()) return {};

  // Per function: the first changed variable it reads, and the module functions it calls.
  std::map<std::string, StateUses> uses;
  for (const Function& fn : functions) {
    // Functions defined twice under one name share an entry: the first variable found stays, and
    // the callees add up.
    auto& [used, callees] = uses[fn.name];
    auto body = syntax::child_by_field(fn.definition, "body");
    if (!body) continue;
    // This callback returns nothing and so never skips a subtree: a read inside a nested function
    // or lambda counts for the outer function, judged by the outer function's names.
    syntax::walk_preorder(*body, [&](TSNode node, syntax::Ancestors ancestors) {
      const std::string_view kind = syntax::node_kind(node);
      if (kind == "call") {
        auto callee = syntax::child_by_field(node, "function");
        if (callee && syntax::node_kind(*callee) == "identifier")
          callees.emplace_back(syntax::node_text(*callee, source));
      } else if (!used && kind == "identifier") {
        const std::string_view name = syntax::node_text(node, source);
        if (!changed.contains(name) || !module_name(fn, name)) return;
        // An attribute's or a keyword argument's name is no variable.
        const TSNode parent = syntax::ancestor_in_walk(node, ancestors);
        const std::string_view parent_kind = syntax::node_kind(parent);
        if (parent_kind == "attribute") {
          auto attribute = syntax::child_by_field(parent, "attribute");
          // Compares the nodes, not their text: in `cache.size` the name `cache` is the object and
          // counts as a read, while in `self.cache` it is the attribute and doesn't.
          if (attribute && ts_node_eq(*attribute, node)) return;
        }
        if (parent_kind == "keyword_argument") {
          auto key = syntax::child_by_field(parent, "name");
          if (key && ts_node_eq(*key, node)) return;
        }
        used = std::string(name);
      }
    });
  }
  return state_read_notes(uses, "module");
}

}  // namespace zelvane::front_end
