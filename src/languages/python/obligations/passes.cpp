/*
 * Fills the per-file tables that describe a Python source: imports and aliases, scopes and bound
 * names, functions, classes, returns and call sites. One preorder walk drives three passes, each
 * of which gets the node's place and sets what its children inherit, so no pass has to climb back
 * up the tree for its scope or function. Questions that need the whole file, such as whether a
 * module-level call runs local code, wait until the walk ends. Starlette `Config` objects are read
 * separately, through name resolution, and looked up later by the resolved name.
 */
#include "languages/python/obligations/passes.h"

#include <algorithm>
#include <initializer_list>

#include "base/names.h"
#include "languages/python/front/front_end.h"
#include "languages/python/obligations/ast.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::one_of;

// The modules whose star import binds names the readers know, with those names in order.
struct StarImportRow {
  std::string_view module;
  std::initializer_list<std::string_view> names;
};
// Modules are matched by their full name, so `os.path` has its own row beside `os`.
const StarImportRow kStarImportNames[] = {
    {"os",
     {"environ", "environb", "getenv", "getenvb", "get_exec_path", "system", "popen", "path",
      "putenv", "unsetenv"}},
    {"posix", {"environ", "environb", "system", "putenv", "unsetenv"}},
    {"nt", {"environ", "system", "putenv", "unsetenv"}},
    {"sys", {"argv"}},
    {"os.path", {"expandvars", "expanduser"}},
    {"posixpath", {"expandvars", "expanduser"}},
    {"ntpath", {"expandvars", "expanduser"}},
    {"subprocess",
     {"run", "Popen", "call", "check_call", "check_output", "getoutput", "getstatusoutput"}},
    {"getpass", {"getuser"}},
    {"tempfile",
     {"gettempdir", "gettempdirb", "mkstemp", "mkdtemp", "mktemp", "TemporaryFile",
      "NamedTemporaryFile", "SpooledTemporaryFile", "TemporaryDirectory"}},
    {"shutil", {"get_terminal_size", "which"}},
    {"webbrowser", {"open", "open_new", "open_new_tab", "get"}},
    {"gettext", {"find", "translation", "install"}},
    {"locale", {"getdefaultlocale", "setlocale"}},
    {"pathlib", {"Path", "PosixPath", "WindowsPath"}},
};

// Relative modules are skipped, and a dotted name counts as its first segment: `os.path` is noted
// as `os`.
void note_module(PyFileContext& context, std::string_view module, std::uint32_t line) {
  if (module.empty() || module.front() == '.') return;
  context.imported_modules.emplace(std::string(py_first_segment(module)), line);
}

// Children of a statement under the field `name`, in source order.
std::vector<TSNode> imported_items(TSNode statement) {
  return syntax::children_by_field(statement, "name");
}

// Tells whether the parts of a node may run zero times or only sometimes. The answer covers the
// whole node, so the test of an `if` counts as conditional just like its body.
bool is_conditional_kind(PyKind kind) {
  switch (kind) {
    case PyKind::IfStatement:
    case PyKind::ForStatement:
    case PyKind::TryStatement:
    case PyKind::WhileStatement:
    case PyKind::MatchStatement:
    case PyKind::BooleanOperator:
    case PyKind::SetComprehension:
    case PyKind::ListComprehension:
    case PyKind::GeneratorExpression:
    case PyKind::ConditionalExpression:
    case PyKind::DictionaryComprehension:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Maps each local name to its dotted origin: `from os import environ as e` stores `e` as
// `os.environ`. The local name also goes into `from_imported_names`, which names brought in by a
// star do not.
void py_record_from_import(PyFileContext& context, TSNode statement) {
  auto module_node = py_child(statement, PyField::ModuleName);
  if (!module_node) return;
  std::string module = strip_whitespace(text_of(context, *module_node));
  std::uint32_t line = syntax::node_line(statement);
  note_module(context, module, line);
  for (TSNode item : imported_items(statement)) {
    auto [name, alias] = py_import_alias_names(item, context.source);
    if (name.empty()) continue;
    std::string local = alias ? std::string(*alias) : std::string(name);
    context.import_aliases[local] = module + "." + std::string(name);
    context.from_imported_names.insert(local);
  }
  bool star = false;
  syntax::for_each_child(statement, [&](TSNode child) {
    // The star is a child of its own kind, and the walk over the children stops once it is found.
    if (node_kind(child) == "wildcard_import") star = true;
    return !star;
  });
  if (!star) return;
  // A known module's star import acts as if its listed names were imported one by one: `from sys
  // import *` stores `argv` as `sys.argv`. A module without a row adds no aliases, but its star
  // import is still recorded below.
  for (const StarImportRow& row : kStarImportNames) {
    if (row.module != module) continue;
    for (std::string_view name : row.names)
      context.import_aliases[std::string(name)] = module + "." + std::string(name);
  }
  context.star_imports.emplace_back(module, line);
}

// Without an alias Python binds only the first segment, so `import os.path` stores `os` as `os`,
// while `import os.path as osp` stores `osp` as `os.path`.
void py_record_import(PyFileContext& context, TSNode statement) {
  std::uint32_t line = syntax::node_line(statement);
  for (TSNode item : imported_items(statement)) {
    auto [name, alias] = py_import_alias_names(item, context.source);
    if (name.empty()) continue;
    note_module(context, name, line);
    if (alias) {
      context.import_aliases[*alias] = name;
    } else {
      std::string first(py_first_segment(name));
      context.import_aliases[first] = first;
    }
  }
}

// True when the names a star import of this module brings in are listed in the table above.
bool py_star_import_is_followed(std::string_view module) {
  for (const StarImportRow& row : kStarImportNames)
    if (row.module == module) return true;
  return false;
}

namespace {

// Where a node stands for the table passes: its scope, whether it runs only on a condition
// within that scope, the function it belongs to (an index into the function names) and whether
// it is part of an import statement.
struct TablePlace {
  NodeId scope = 0;
  bool conditional = false;
  std::optional<std::size_t> function;
  bool in_import = false;
};

// Where the children of a node stand: all in `inner`, but for the `name` child of a scope
// opener, which stays where the opener stands.
struct ChildPlaces {
  TablePlace inner;
  // The id of the child that uses `name` instead of `inner`; empty when all children use `inner`.
  std::optional<NodeId> name_child;
  TablePlace name;
};

// The imports: every import statement, in document order.
void visit_imports(PyFileContext& context, TSNode node, PyKind kind, const TablePlace& place,
                   ChildPlaces& children) {
  if (place.in_import) return;
  if (kind == PyKind::ImportFromStatement) {
    py_record_from_import(context, node);
  } else if (kind == PyKind::ImportStatement) {
    py_record_import(context, node);
  } else {
    return;
  }
  // Both places are marked, so nodes anywhere below the statement return at once.
  children.inner.in_import = children.name.in_import = true;
}

// The scopes: where every name is bound and every call and identifier stands.
struct ScopePass {
  // Names of functions and classes from every scope, complete only when the walk has ended.
  std::unordered_set<std::string> defined_names;
  // Kept for `finish`, because a call may stand before the definition that makes it local code.
  std::vector<TSNode> module_calls;

  void visit(PyFileContext& context, TSNode node, PyKind kind, const TablePlace& place,
             ChildPlaces& children) {
    NodeId child_scope = place.scope;
    // Once set, the flag passes down to every descendant until a new scope clears it.
    bool child_conditional = place.conditional || is_conditional_kind(kind);
    if (kind == PyKind::Call) {
      context.call_scopes[node_id(node)] = {place.scope, place.conditional};
      if (place.scope == context.module_scope) module_calls.push_back(node);
      auto function_node = py_child(node, PyField::Function);
      std::string_view function =
          function_node ? syntax::node_text(*function_node, context.source) : std::string_view();
      // `exec` counts wherever it is called, since it may bind names no reader can see. Only the
      // first line found is kept.
      if (function == "exec") {
        if (!context.dynamic_names_line) context.dynamic_names_line = syntax::node_line(node);
      } else if (one_of(function, {"vars", "locals", "globals"})) {
        // Looks for a write such as `globals()["x"] = 1`: the call's parent must be a subscript,
        // and that subscript the left side of an assignment. A read such as `y = globals()["x"]`
        // has it on the right and is not noted.
        TSNode parent = ts_node_parent(node);
        if (!ts_node_is_null(parent) && node_kind(parent) == "subscript") {
          TSNode assignment = ts_node_parent(parent);
          if (!ts_node_is_null(assignment) &&
              one_of(node_kind(assignment), {"assignment", "augmented_assignment"})) {
            auto left = py_child(assignment, PyField::Left);
            if (left && ts_node_eq(*left, parent) && !context.dynamic_names_line)
              context.dynamic_names_line = syntax::node_line(node);
          }
        }
      }
    } else if (kind == PyKind::Identifier) {
      context.identifier_scopes[node_id(node)] = place.scope;
    } else if (kind == PyKind::Assignment || kind == PyKind::AugmentedAssignment ||
               kind == PyKind::ForStatement || kind == PyKind::ForInClause) {
      // Comprehensions open no scope in these tables, so the variable of their `for` clause goes
      // to the scope around them.
      if (auto left = py_child(node, PyField::Left))
        py_pattern_targets(context, place.scope, *left);
    } else if (kind == PyKind::AsPatternTarget) {
      py_pattern_targets(context, place.scope, node);
    } else if (kind == PyKind::NamedExpression) {
      if (auto name = py_child(node, PyField::Name))
        py_bind_target(context, place.scope, text_of(context, *name));
    } else if (kind == PyKind::GlobalStatement || kind == PyKind::NonlocalStatement) {
      PyScope& scope = context.scopes[place.scope];
      for (TSNode child : syntax::node_children(node)) {
        std::string name(text_of(context, child));
        (kind == PyKind::GlobalStatement ? scope.globals : scope.nonlocals).insert(name);
      }
    } else if (kind == PyKind::ImportStatement || kind == PyKind::ImportFromStatement) {
      for (TSNode item : imported_items(node)) {
        std::string name;
        // An alias wins over the name. An item with neither field is itself the name, and its
        // first segment is what gets bound: `import os.path` adds `os`.
        if (auto alias = py_child(item, PyField::Alias)) {
          name = text_of(context, *alias);
        } else {
          auto inner = py_child(item, PyField::Name);
          name = py_first_segment(text_of(context, inner ? *inner : item));
        }
        if (!name.empty()) context.scopes[place.scope].imported.insert(name);
      }
    } else if (kind == PyKind::Lambda || kind == PyKind::ClassDefinition ||
               kind == PyKind::FunctionDefinition) {
      // A lambda has no name, so it binds nothing outside and all of its children stand in the new
      // scope.
      std::optional<NodeId> name_child;
      if (auto name = py_child(node, PyField::Name)) {
        std::string text(text_of(context, *name));
        defined_names.insert(text);
        // The name is bound in the scope around the definition, not in the one it opens.
        py_bind_target(context, place.scope, text);
        name_child = node_id(*name);
      }
      PyScope scope;
      scope.parent = place.scope;
      scope.is_class = kind == PyKind::ClassDefinition;
      NodeId id = node_id(node);
      if (kind != PyKind::ClassDefinition) {
        for (std::string& parameter : py_function_parameters(node, context.source)) {
          // `insert` copies the name, so the move two lines below must stay the last use of it.
          scope.bound.insert(parameter);
          context.function_bound_names.insert(parameter);
          if (kind == PyKind::FunctionDefinition) scope.parameters.push_back(std::move(parameter));
        }
      }
      // Lets a reader get from the identifier in `def f` to the scope that the function opens.
      if (kind == PyKind::FunctionDefinition && name_child)
        context.def_name_scopes[*name_child] = id;
      context.scopes[id] = std::move(scope);
      child_scope = id;
      // Conditions count within one scope only: for `if a: def f(): g()`, the call to `g` is
      // unconditional inside `f`, while the name `f` keeps the outer condition.
      child_conditional = false;
      if (name_child) {
        children.name_child = name_child;
        children.name.scope = place.scope;
        children.name.conditional = place.conditional;
      }
    }
    children.inner.scope = child_scope;
    children.inner.conditional = child_conditional;
  }

  // Must run after the walk, when `defined_names` is complete. It keeps the smallest start byte
  // among the module-level calls that run local code.
  void finish(PyFileContext& context) const {
    for (TSNode call : module_calls) {
      if (!py_call_runs_local_code(context, call, defined_names)) continue;
      std::uint64_t start = ts_node_start_byte(call);
      if (!context.first_local_code_call || start < *context.first_local_code_call)
        context.first_local_code_call = start;
    }
  }
};

// The functions and classes: their definitions, parameters, returns and call sites.
struct FunctionPass {
  // Only ever grows, so an index held in a place stays valid while names are added. Functions of
  // the same name get separate entries here but share the tables keyed by name.
  std::vector<std::string> names;

  void visit(PyFileContext& context, TSNode node, PyKind kind, const TablePlace& place,
             ChildPlaces& children) {
    std::optional<std::size_t> inside = place.function;
    if (kind == PyKind::Call) {
      if (place.function) {
        context.call_sites[node_id(node)] = names[*place.function];
      } else {
        // Outside any function the call runs on import, and a plainly named callee is noted. A
        // class does not change the function, so for `class C: x = f()` at module level `f` is
        // noted too, although its scope is the class.
        auto function = py_child(node, PyField::Function);
        if (function && node_kind(*function) == "identifier")
          context.module_called_names.insert(std::string(text_of(context, *function)));
        context.call_sites[node_id(node)] = std::nullopt;
      }
    } else if (kind == PyKind::Lambda) {
      names.push_back("<lambda>");
      inside = names.size() - 1;
    } else if (kind == PyKind::ClassDefinition) {
      if (auto name = py_child(node, PyField::Name))
        context.classes[std::string(text_of(context, *name))] = node;
    } else if (kind == PyKind::ReturnStatement) {
      // The value goes to the innermost enclosing function; a `return` outside any function adds
      // nothing.
      if (place.function)
        if (auto value = syntax::first_child_node(node))
          context.returns[names[*place.function]].push_back(*value);
    } else if (kind == PyKind::FunctionDefinition) {
      if (auto name = py_child(node, PyField::Name)) {
        std::string text(text_of(context, *name));
        // A later definition of the same name replaces the earlier one, as it does for classes.
        context.functions[text] = node;
        for (std::string& parameter : py_function_parameters(node, context.source))
          context.parameter_names.insert(std::move(parameter));
        names.push_back(std::move(text));
        inside = names.size() - 1;
      }
    }
    // Unlike in the scope pass, the name child also counts as part of the function it names.
    children.inner.function = children.name.function = inside;
  }
};

}  // namespace

// `imports` may be null, in which case the import references are not collected; the other tables
// are filled all the same.
void build_file_tables(PyFileContext& context, std::vector<model::ImportRef>* imports) {
  // The module's scope is keyed by the root node's id, just as other scopes are keyed by the node
  // that opens them. It must exist before the first visit binds a name in it.
  context.module_scope = node_id(context.root);
  context.scopes[context.module_scope] = PyScope{};
  ScopePass scopes;
  FunctionPass functions;
  // The places of the children of each node on the way down to the one visited, by depth.
  std::vector<ChildPlaces> places;
  // The place in the list of the node on the way down at each depth.
  std::vector<std::uint32_t> at_depth;
  context.nodes.clear();
  context.nodes.reserve(ts_node_descendant_count(context.root));
  syntax::walk_preorder(context.root, [&](TSNode node, syntax::Ancestors ancestors) {
    bool named = ts_node_is_named(node);
    PyKind kind = py_kind(node);
    // Cuts off the entries left by subtrees already finished, so the last one is the parent. For a
    // node at depth 1 only the root's entry remains.
    at_depth.resize(ancestors.size());
    context.nodes.push_back({node, ancestors.empty() ? kNoParentNode : at_depth.back(),
                             static_cast<std::uint32_t>(ancestors.size()), named, kind});
    at_depth.push_back(static_cast<std::uint32_t>(context.nodes.size() - 1));
    TablePlace place;
    if (ancestors.empty()) {
      place.scope = context.module_scope;
    } else {
      // Trimmed in the same way, which works only because every visit, including the early return
      // for tokens, pushes exactly one entry.
      places.resize(ancestors.size());
      const ChildPlaces& above = places.back();
      place = above.name_child && node_id(node) == *above.name_child ? above.name : above.inner;
    }
    // Children stand where their parent stands unless a pass says otherwise. The three passes
    // write different fields, so none undoes what another has set.
    ChildPlaces children{place, std::nullopt, place};
    // A token (a keyword, an operator) is none of the kinds the passes read, but for the keyword
    // `lambda`, which the scope and function passes take as they take the expression.
    if (!named && kind != PyKind::Lambda) {
      places.push_back(std::move(children));
      return;
    }
    if (imports && (kind == PyKind::ImportStatement || kind == PyKind::ImportFromStatement))
      front_end::python_statement_imports(node, context.source, *imports);
    visit_imports(context, node, kind, place, children);
    scopes.visit(context, node, kind, place, children);
    functions.visit(context, node, kind, place, children);
    places.push_back(std::move(children));
  });
  scopes.finish(context);
}

// True when the callee, or something handed to the call, is a lambda or a name in `defined_names`.
// With `main` defined, `main()`, `run(main)` and `run(target=main)` all count, but `run([main])`
// does not, because arguments are not searched any deeper.
bool py_call_runs_local_code(const PyFileContext& context, TSNode call,
                             const std::unordered_set<std::string>& defined_names) {
  auto names_local = [&](TSNode node) {
    std::string_view kind = node_kind(node);
    return kind == "lambda" ||
           (kind == "identifier" && defined_names.contains(std::string(text_of(context, node))));
  };
  if (auto function = py_child(call, PyField::Function))
    if (names_local(*function)) return true;
  auto arguments = py_child(call, PyField::Arguments);
  if (!arguments) return false;
  for (TSNode argument : syntax::node_children(*arguments)) {
    if (names_local(argument)) return true;
    if (node_kind(argument) == "keyword_argument")
      if (auto value = py_child(argument, PyField::Value))
        if (names_local(*value)) return true;
  }
  return false;
}

// Reads a `Config(...)` call and tells whether its prefix is known from the source alone. When it
// is not, the second field holds the reason, quoting the argument concerned.
StarletteConfig read_starlette_config(PyFileContext& context, TSNode expr) {
  StarletteConfig not_a_config;
  if (node_kind(expr) != "call") return not_a_config;
  auto function = py_child(expr, PyField::Function);
  if (!function) return not_a_config;
  auto origin = py_object_origin(context, *function);
  // The origin is the resolved dotted name, so an import under another name still matches; only
  // its first and last segments are compared.
  if (!origin || py_first_segment(*origin) != "starlette" || py_last_segment(*origin) != "Config")
    return not_a_config;
  CallArguments arguments = py_call_arguments(context, expr);
  // Comes before the prefix is looked at: with an `environ` argument the result is unknown even if
  // `env_prefix` is a plain string.
  if (auto environ = py_call_argument(arguments, 1, "environ"))
    return {StarletteConfig::State::PrefixUnknown,
            "environ=" + py_short_quote(text_of(context, *environ))};
  auto prefix = py_call_argument(arguments, 2, "env_prefix");
  // Unpacked arguments could carry a prefix, but an explicit one settles the matter, so it is
  // still read.
  if (arguments.unpacked && !prefix)
    return {StarletteConfig::State::PrefixUnknown, "*args or **kwargs"};
  // No prefix was passed and none can be hidden, so it is known to be empty.
  if (!prefix) return {StarletteConfig::State::PrefixKnown, ""};
  if (auto text = py_string_value(*prefix, context.source))
    return {StarletteConfig::State::PrefixKnown, std::move(*text)};
  return {StarletteConfig::State::PrefixUnknown,
          "env_prefix=" + py_short_quote(text_of(context, *prefix))};
}

void read_starlette_configs(PyFileContext& context) {
  std::vector<TSNode> assignments;
  syntax::walk_named(context.root, [&](TSNode node) {
    if (node_kind(node) == "assignment") assignments.push_back(node);
    return syntax::Walk::Into;
  });
  for (TSNode assignment : assignments) {
    auto left = py_child(assignment, PyField::Left);
    auto right = py_child(assignment, PyField::Right);
    // An annotation without a value, such as `c: Config`, has no right side.
    if (!left || !right) continue;
    StarletteConfig config = read_starlette_config(context, *right);
    if (config.state == StarletteConfig::State::NotAConfig) continue;
    auto key = py_resolve_object_name(context, *left);
    if (!key) continue;
    // Assignments come in document order, so the last `Config` given to a name is the one kept.
    context.starlette_configs[*key] = std::move(config);
  }
}

// A direct `Config(...)` call is read on the spot. Any other expression is resolved to a name and
// looked up, so `read_starlette_configs` must have run before; an empty table skips the resolving.
StarletteConfig starlette_config_of(PyFileContext& context, TSNode expr) {
  if (node_kind(expr) == "call") return read_starlette_config(context, expr);
  if (context.starlette_configs.empty()) return {};
  auto key = py_resolve_object_name(context, expr);
  if (!key) return {};
  auto found = context.starlette_configs.find(*key);
  return found != context.starlette_configs.end() ? found->second : StarletteConfig{};
}

}  // namespace zelvane::obligations::python
