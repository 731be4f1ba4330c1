/*
 * Records the names that a Python module's statements bind, working on the syntax tree alone. Each
 * `surface_...` function takes one statement and adds to the shared `ModuleSurface`: bindings,
 * conditional exports, sites of from-imports and caveats for what cannot be listed.
 * `surface_nested_block` walks the blocks below the top level and hands each statement it finds to
 * the matching function. `local_modules`, `all_names` and `listed_names` are only read here, so
 * they must be filled before these functions run. Bindings are stored by name, so a later
 * statement replaces an earlier one.
 */
#include "languages/python/obligations/module_surface.h"

#include <fmt/format.h>

#include <map>
#include <utility>

#include "base/names.h"
#include "base/text.h"
#include "languages/python/obligations/ast.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::node_line;
using syntax::node_text;

// Bounds the recursive walks here so that deeply nested source cannot exhaust the stack. Depth
// starts at 0 and the test is `depth > kMaxDepth`, so 256 levels are read.
constexpr int kMaxDepth = 255;

constexpr std::string_view kTargetTooDeep = "an assignment target nested too deeply to read";

bool is_listed(const ModuleSurface& surface, std::string_view name) {
  for (const std::string& listed : surface.listed_names) {
    if (listed == name) return true;
  }
  return false;
}

// A definition stands for a `decorated_definition`; any other node for itself.
TSNode definition_of(TSNode node) {
  if (node_kind(node) != "decorated_definition") return node;
  std::optional<TSNode> definition = child_by_field(node, "definition");
  // Without a `definition` field the wrapper itself is returned; its kind matches no branch in
  // `surface_nested_block`, so it is skipped.
  return definition ? *definition : node;
}

// The kinds whose statements still run in the module's own scope. Function and class bodies are
// left out on purpose: names bound there are not names of the module. The clause and `block` nodes
// are tree levels of their own, so one nested `if` uses two levels of the depth limit.
bool is_compound(std::string_view kind) {
  return syntax::one_of(
      kind, {"block", "if_statement", "elif_clause", "else_clause", "case_clause", "try_statement",
             "except_clause", "except_group_clause", "finally_clause", "for_statement",
             "while_statement", "with_statement", "match_statement"});
}

bool is_namespace_call(TSNode node, std::string_view source) {
  if (node_kind(node) != "call") return false;
  std::optional<TSNode> function = child_by_field(node, "function");
  // Compares the callee's whole text, so `globals()` matches and `builtins.globals()` does not.
  return function && syntax::one_of(node_text(*function, source), {"vars", "locals", "globals"});
}

// The first identifier at or below `node`, its named children walked depth first.
std::optional<TSNode> first_identifier(TSNode node) {
  std::optional<TSNode> found;
  syntax::walk_named(node, [&](TSNode visited) {
    if (node_kind(visited) != "identifier") return syntax::Walk::Into;
    found = visited;
    return syntax::Walk::Stop;
  });
  return found;
}

void push_conditional(ModuleSurface& surface, std::string name, std::string_view label,
                      std::uint32_t line) {
  // Both checks read `name` before it is moved below. Nothing is added to `listed_names` here, so
  // a name defined in both the `if` and the `else` branch is pushed twice, each time with its own
  // line.
  if (!is_public_name(surface, name) || is_listed(surface, name)) return;
  surface.conditional_exports.push_back({std::move(name), std::string(label), line});
}

using BranchImports = std::vector<std::pair<std::string, bool>>;

// Gathers the names that from-imports bind directly in one branch of a `try`, each with whether
// its module is local. It enters only the branch's own blocks, not an `if` or another `try` inside
// them, and plain `import` statements are not counted.
void collect_branch_imports(const ModuleSurface& surface, TSNode node, int depth,
                            BranchImports& out) {
  if (depth > kMaxDepth) return;
  for (TSNode child : syntax::node_children(node)) {
    std::string_view kind = node_kind(child);
    if (kind == "block" || kind == "except_clause" || kind == "except_group_clause") {
      collect_branch_imports(surface, child, depth + 1, out);
    } else if (kind == "import_from_statement") {
      FromImportParts parts = read_from_import_parts(child, surface.source);
      bool local = is_local_module(surface, parts.module);
      for (std::string& name : parts.names)
        out.emplace_back(std::move(name), local);
    }
  }
}

// Finds names that a `try` imports in one branch and again in another as a fallback. With `from
// .fast import dump` in the body and `from json import dump` in the handler, `dump` has two
// branches, one of them local, and is recorded.
void note_alternative_imports(ModuleSurface& surface, TSNode try_statement) {
  struct Count {
    int branches = 0;
    bool local = false;
  };
  std::map<std::string, Count> counts;
  for (TSNode branch : syntax::node_children(try_statement)) {
    std::string_view kind = node_kind(branch);
    // An `else` or `finally` clause runs in addition to the body, not in place of it, so its
    // imports are no alternatives.
    if (kind != "block" && kind != "except_clause" && kind != "except_group_clause") continue;
    BranchImports imports;
    collect_branch_imports(surface, branch, 0, imports);
    std::set<std::string> seen;
    for (const auto& [name, local] : imports) {
      Count& count = counts[name];
      // `branches` counts branches, not imports: a name imported twice in the same branch counts
      // once.
      if (seen.insert(name).second) ++count.branches;
      count.local = count.local || local;
    }
  }
  for (const auto& [name, count] : counts) {
    // One local source is enough, but a name whose sources are all foreign is not recorded.
    if (count.branches >= 2 && count.local) surface.alternative_imports.insert(name);
  }
}

}  // namespace

std::string nesting_depth_caveat() {
  // The limit is the deepest level still read, counted from 0, hence the 1 added for the number of
  // levels.
  return fmt::format("the file nests deeper than {} levels: the part below is not read",
                     kMaxDepth + 1);
}

bool is_local_module(const ModuleSurface& surface, std::string_view module) {
  // A relative import stays within the package, so it needs no lookup. Otherwise the first segment
  // decides: for `pkg.sub.mod` the set must hold `pkg`.
  if (module.starts_with('.')) return true;
  return surface.local_modules.contains(std::string(py_first_segment(module)));
}

bool is_public_name(const ModuleSurface& surface, std::string_view name) {
  // When `all_names` is set it alone decides: `_x` is public if listed, `x` is not if absent, and
  // an empty list makes no name public. The underscore rule applies only without it.
  if (surface.all_names) {
    for (const std::string& listed : *surface.all_names) {
      if (listed == name) return true;
    }
    return false;
  }
  return !name.starts_with('_');
}

bool is_main_guard(TSNode node, std::string_view source) {
  if (node_kind(node) != "if_statement") return false;
  std::optional<TSNode> condition = child_by_field(node, "condition");
  if (!condition) return false;
  std::string compact = char_filter_to_string(node_text(*condition, source));
  // Both quote styles become one, so each operand order needs a single comparison. The whole
  // condition must match; one with a further `and` part is not a guard.
  for (char& c : compact) {
    if (c == '\'') c = '"';
  }
  return compact == R"(__name__=="__main__")" || compact == R"("__main__"==__name__)";
}

// Splits a from-import into its module and the names it binds. `from .a import b as c, d` gives
// the module `.a` and the names `c` and `d`: an alias replaces the imported name, because only the
// alias is bound.
FromImportParts read_from_import_parts(TSNode statement, std::string_view source) {
  FromImportParts parts;
  if (std::optional<TSNode> module = child_by_field(statement, "module_name"))
    parts.module = std::string(node_text(*module, source));
  for (TSNode name : syntax::children_by_field(statement, "name")) {
    if (node_kind(name) == "aliased_import") {
      if (std::optional<TSNode> alias = child_by_field(name, "alias"))
        parts.names.emplace_back(node_text(*alias, source));
    } else {
      parts.names.emplace_back(node_text(name, source));
    }
  }
  // The star is a child of its own kind and not a `name` field, so it needs a separate pass.
  for (TSNode child : syntax::node_children(statement)) {
    if (node_kind(child) == "wildcard_import") parts.star = true;
  }
  return parts;
}

// Appends the names an assignment target binds: `a, (b, *c)` gives `a`, `b` and `c`. The result is
// false only when the depth limit cut something off; names found until then stay in `out`.
bool collect_target_names(TSNode node, std::string_view source, std::vector<std::string>& out,
                          int depth) {
  if (depth > kMaxDepth) return false;
  std::string_view kind = node_kind(node);
  if (kind == "identifier") {
    out.emplace_back(node_text(node, source));
    return true;
  }
  if (!syntax::one_of(kind,
                      {"pattern_list", "list_pattern", "tuple_pattern", "list_splat_pattern"}))
    return true;
  bool complete = true;
  for (TSNode child : syntax::node_children(node)) {
    // The call stands left of `&&` so that it runs for every child; the other way round, one
    // failure would skip the names of all later siblings.
    complete = collect_target_names(child, source, out, depth + 1) && complete;
  }
  return complete;
}

void surface_import(ModuleSurface& surface, TSNode statement) {
  std::uint32_t line = node_line(statement);
  for (TSNode child : syntax::node_children(statement)) {
    std::string_view kind = node_kind(child);
    std::string name;
    std::string_view module;
    if (kind == "aliased_import") {
      std::optional<TSNode> alias = child_by_field(child, "alias");
      if (!alias) continue;
      name = std::string(node_text(*alias, surface.source));
      module = syntax::field_text(child, "name", surface.source);
    } else if (kind == "dotted_name") {
      module = node_text(child, surface.source);
      // `import a.b.c` binds only `a`, whereas `import a.b.c as m` binds `m`.
      name = std::string(py_first_segment(module));
    } else {
      continue;
    }
    // An `import` statement has no relative form, so the set is asked directly, without the test
    // for a leading dot.
    SurfaceBindingKind binding =
        surface.local_modules.contains(std::string(py_first_segment(module)))
            ? SurfaceBindingKind::LocalImport
            : SurfaceBindingKind::ForeignImport;
    surface.bindings[name] = {line, binding, false};
  }
}

void surface_from_import(ModuleSurface& surface, TSNode statement) {
  std::uint32_t line = node_line(statement);
  FromImportParts parts = read_from_import_parts(statement, surface.source);
  SurfaceBindingKind kind = is_local_module(surface, parts.module)
                                ? SurfaceBindingKind::LocalImport
                                : SurfaceBindingKind::ForeignImport;
  // True for `from . import x` and `from .. import x`, where `x` may itself be a submodule, and
  // false for `from .m import x`.
  bool dots_only =
      !parts.module.empty() && parts.module.find_first_not_of('.') == std::string::npos;
  for (const std::string& name : parts.names)
    surface.bindings[name] = {line, kind, dots_only};
  // Recorded for a star import too, which adds no binding above. The module text is moved here, so
  // this must stay after its last use.
  surface.from_import_sites.push_back({std::move(parts.module), line, parts.star});
}

void surface_assignments(ModuleSurface& surface, TSNode statement, bool top_level) {
  std::uint32_t statement_line = node_line(statement);
  for (TSNode assignment : syntax::node_children(statement)) {
    // An annotation without a value, such as `x: int`, binds nothing and is skipped.
    if (node_kind(assignment) != "assignment" || !child_by_field(assignment, "right")) continue;
    std::uint32_t line = node_line(assignment);
    std::vector<std::string> names;
    std::optional<TSNode> current = assignment;
    // In `a = b = 1` the second assignment is the right side of the first. Following `right` until
    // it is no assignment collects `a` and then `b`.
    while (current && node_kind(*current) == "assignment") {
      if (std::optional<TSNode> left = child_by_field(*current, "left")) {
        if (!collect_target_names(*left, surface.source, names, 0))
          surface.caveats.push_back({line, std::string(kTargetTooDeep)});
      }
      current = child_by_field(*current, "right");
    }
    for (std::string& name : names) {
      if (top_level) {
        // Only top-level values become bindings. Values in nested blocks go to the conditional
        // exports, subject to the public and listed checks.
        surface.bindings[name] = {statement_line, SurfaceBindingKind::Value, false};
      } else {
        push_conditional(surface, std::move(name), "conditional value", line);
      }
    }
  }
}

void surface_type_alias(ModuleSurface& surface, TSNode statement, bool top_level) {
  std::optional<TSNode> left = child_by_field(statement, "left");
  if (!left) return;
  // In `type Pair[T] = ...` the left side holds the parameter `T` as well; the name comes first,
  // so the first identifier is `Pair`.
  std::optional<TSNode> identifier = first_identifier(*left);
  if (!identifier) return;
  std::string name(node_text(*identifier, surface.source));
  std::uint32_t line = node_line(statement);
  if (top_level) {
    surface.bindings[name] = {line, SurfaceBindingKind::Value, false};
  } else {
    push_conditional(surface, std::move(name), "conditional value", line);
  }
}

// Adds a caveat for statements that bind names by computed means. The names are not extracted, not
// even from a literal key as in `globals()["x"] = 1`.
void surface_dynamic_names(ModuleSurface& surface, TSNode statement) {
  std::string_view source = surface.source;
  for (TSNode child : syntax::node_children(statement)) {
    std::string_view kind = node_kind(child);
    std::optional<TSNode> function =
        kind == "call" ? child_by_field(child, "function") : std::nullopt;
    if (function && node_text(*function, source) == "exec") {
      surface.caveats.push_back(
          {node_line(child),
           "`exec` runs code from a string at the module's level: the names it binds are not "
           "listed"});
      continue;
    }
    bool dynamic = false;
    if (function) {
      if (node_text(*function, source) == "setattr") {
        std::optional<TSNode> arguments = child_by_field(child, "arguments");
        std::optional<TSNode> first =
            arguments ? syntax::first_child_node(*arguments) : std::nullopt;
        // A text search, so `setattr(sys.modules[__name__], ...)` is recognised while `setattr` on
        // some other object is not.
        dynamic = first && node_text(*first, source).find("sys.modules") != std::string_view::npos;
      } else if (node_kind(*function) == "attribute") {
        std::optional<TSNode> object = child_by_field(*function, "object");
        // The method's name is not looked at; `globals().update(names)` is recognised by its
        // object.
        dynamic = object && is_namespace_call(*object, source);
      }
    } else if (kind == "assignment") {
      std::optional<TSNode> left = child_by_field(child, "left");
      if (left && node_kind(*left) == "subscript") {
        std::optional<TSNode> value = child_by_field(*left, "value");
        dynamic = value && is_namespace_call(*value, source);
      }
    }
    if (dynamic) {
      surface.caveats.push_back({node_line(child),
                                 "the module's names are assigned dynamically (`globals()[...]`, "
                                 "`setattr(sys.modules[...])`): they are not listed"});
    }
  }
}

void push_getattr_caveat(ModuleSurface& surface, TSNode node) {
  surface.caveats.push_back(
      {node_line(node), "a module-level `__getattr__` provides names that are not listed"});
}

// Walks one compound statement and its nested blocks in document order. Names bound there depend
// on which branch runs, so definitions and values are pushed as conditional, while imports are
// stored as ordinary bindings.
void surface_nested_block(ModuleSurface& surface, TSNode node, int depth) {
  if (depth > kMaxDepth) {
    // Keeps the first place that was too deep; later ones do not replace it. The rest of the walk
    // goes on.
    if (!surface.depth_caveat)
      surface.depth_caveat = LineNote{node_line(node), nesting_depth_caveat()};
    return;
  }
  if (node_kind(node) == "try_statement") note_alternative_imports(surface, node);
  for (TSNode named : syntax::node_children(node)) {
    TSNode child = definition_of(named);
    std::string_view kind = node_kind(child);
    if (is_compound(kind)) {
      // A main guard is skipped whole, with any `else` branch, as its body does not run when the
      // module is imported.
      if (!is_main_guard(child, surface.source)) surface_nested_block(surface, child, depth + 1);
    } else if (kind == "function_definition" || kind == "class_definition") {
      std::optional<TSNode> name = child_by_field(child, "name");
      if (!name) continue;
      std::string text(node_text(*name, surface.source));
      // Tested before the push because Python calls a module's `__getattr__` for names it does not
      // find, and the leading underscore would normally make `push_conditional` drop it without a
      // trace.
      if (text == "__getattr__") {
        push_getattr_caveat(surface, child);
      } else {
        push_conditional(surface, std::move(text), "conditional definition", node_line(child));
      }
    } else if (kind == "import_statement") {
      surface_import(surface, child);
    } else if (kind == "import_from_statement") {
      surface_from_import(surface, child);
    } else if (kind == "expression_statement") {
      // Both calls see the same statement but take different forms: plain targets give names in
      // the first, while calls and subscripts such as `globals()["x"] = 1` matter only to the
      // second.
      surface_assignments(surface, child, false);
      surface_dynamic_names(surface, child);
    } else if (kind == "type_alias_statement") {
      surface_type_alias(surface, child, false);
    }
  }
}

}  // namespace zelvane::obligations::python
