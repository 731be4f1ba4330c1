// The walks that run before the main walk of a TS/JS file: the imports, the declared names and
// the names that stand for the process and its environment.
#include <string>

#include "obligations/ts/cli/readers.h"

namespace zelvane::obligations::ts::cli {

namespace {

using syntax::node_kind;

bool is_type_only(TSNode node) {
  bool type_only = false;
  syntax::for_each_child(node, [&](TSNode child) {
    if (!ts_node_is_named(child) && node_kind(child) == "type") type_only = true;
    return true;
  });
  return type_only;
}

ModuleRef module_ref(const CliEvidenceVisitor& state, std::string_view specifier, TSNode at,
                     bool in_expression) {
  return {package_of_specifier(specifier), state.line_of_position(ts_start(at)),
          specifier.starts_with("node:") || specifier.starts_with("bun:"), in_expression};
}

// The specifier of `require("m")` (one string argument, also `require?.("m")`).
std::optional<std::string> require_specifier(const CliEvidenceVisitor& state, TSNode node) {
  std::optional<TsCall> call = ts_call(ts_unwrap_expression(node));
  if (!call || call->is_new || call->tagged || call->arguments.size() != 1) return std::nullopt;
  TSNode callee = ts_unwrap_expression(call->callee);
  if (ts_reference_name(callee, state.source) != "require") return std::nullopt;
  return ts_string_value(call->arguments.front(), state.source);
}

void read_import_statement(CliEvidenceVisitor& state, TSNode statement) {
  if (is_type_only(statement)) return;
  std::optional<TSNode> source_node = syntax::child_by_field(statement, "source");
  std::optional<TSNode> require_clause =
      syntax::first_child_of_kind(statement, "import_require_clause");
  if (require_clause) source_node = syntax::child_by_field(*require_clause, "source");
  if (!source_node) return;
  std::optional<std::string> specifier = ts_string_value(*source_node, state.source);
  if (!specifier) return;
  ImportRecord record{
      package_of_specifier(*specifier), {}, state.line_of_position(ts_start(statement))};
  if (require_clause) {
    if (std::optional<TSNode> name = syntax::first_child_of_kind(*require_clause, "identifier"))
      record.bindings.push_back({std::string(state.text(*name)), std::nullopt});
    state.module_refs.push_back(module_ref(state, *specifier, statement, false));
    state.imports.push_back(std::move(record));
    return;
  }
  std::optional<TSNode> clause = syntax::first_child_of_kind(statement, "import_clause");
  if (clause) {
    syntax::for_each_child(*clause, [&](TSNode part) {
      std::string_view kind = node_kind(part);
      if (kind == "identifier") {
        record.bindings.push_back({std::string(state.text(part)), std::nullopt});
      } else if (kind == "namespace_import") {
        if (std::optional<TSNode> name = syntax::first_child_of_kind(part, "identifier"))
          record.bindings.push_back({std::string(state.text(*name)), std::nullopt});
      } else if (kind == "named_imports") {
        syntax::for_each_child(part, [&](TSNode specifier_node) {
          if (node_kind(specifier_node) != "import_specifier" || is_type_only(specifier_node))
            return true;
          std::optional<TSNode> name = syntax::child_by_field(specifier_node, "name");
          if (!name) return true;
          std::optional<TSNode> alias = syntax::child_by_field(specifier_node, "alias");
          std::string imported = node_kind(*name) == "string"
                                     ? ts_string_value(*name, state.source).value_or("")
                                     : std::string(state.text(*name));
          std::string local = alias ? std::string(state.text(*alias)) : imported;
          record.bindings.push_back({std::move(local), std::move(imported)});
          return true;
        });
      }
      return true;
    });
  }
  state.module_refs.push_back(module_ref(state, *specifier, statement, !clause));
  state.imports.push_back(std::move(record));
}

// A declarator whose initializer is `require("m")` or `require("m").name`.
bool read_require_declarator(CliEvidenceVisitor& state, const TsDeclarator& declarator,
                             std::unordered_set<std::uint32_t>& handled) {
  if (!declarator.init) return false;
  TSNode init = ts_unwrap_expression(*declarator.init);
  std::optional<std::string> property;
  std::optional<std::string> specifier = require_specifier(state, init);
  TSNode call = init;
  if (!specifier) {
    std::optional<TsMember> member = ts_member(init);
    if (!member) return false;
    property = ts_member_static_name(init, state.source);
    call = ts_unwrap_expression(member->object);
    specifier = require_specifier(state, call);
    if (!specifier || !property) return false;
  }
  handled.insert(ts_start(call));
  state.module_refs.push_back(module_ref(state, *specifier, call, false));
  ImportRecord record{
      package_of_specifier(*specifier), {}, state.line_of_position(ts_start(declarator.node))};
  TSNode target = declarator.target;
  if (ts_kind(target, state.source) == TsKind::BindingIdentifier) {
    record.bindings.push_back({std::string(state.text(target)), property});
  } else {
    for (const TsProperty& p : ts_object_properties(target)) {
      if (p.form == TsProperty::Form::Spread || !p.key) continue;
      std::optional<std::string> key = ts_property_key_name(*p.key, state.source);
      if (!key) continue;
      TSNode value = p.value;
      if (std::optional<TsDefaulted> defaulted = ts_defaulted(value)) value = defaulted->target;
      if (ts_kind(value, state.source) != TsKind::BindingIdentifier) continue;
      record.bindings.push_back({std::string(state.text(value)), *key});
    }
  }
  state.imports.push_back(std::move(record));
  return true;
}

bool in_parameters(syntax::Ancestors ancestors) {
  for (TSNode above : ancestors)
    if (node_kind(above) == "formal_parameters") return true;
  return false;
}

// Whether an expression (through wrappers) is the identifier `Bun`, import.meta, or a process
// object.
bool is_env_holder(const CliEvidenceVisitor& state, TSNode expression) {
  TSNode node = ts_unwrap_expression(expression);
  return is_process_object(state, node) || ts_reference_name(node, state.source) == "Bun" ||
         ts_is_import_meta(node, state.source);
}

}  // namespace

void collect_imports(CliEvidenceVisitor& state, TSNode program) {
  std::unordered_set<std::uint32_t> handled;
  syntax::walk_named(program, [&](TSNode node) {
    TsKind kind = ts_kind(node, state.source);
    if (kind == TsKind::ImportDeclaration) {
      read_import_statement(state, node);
      return syntax::Walk::Skip;
    }
    if (kind == TsKind::ExportDeclaration) {
      if (std::optional<TSNode> source_node = syntax::child_by_field(node, "source"))
        if (!is_type_only(node))
          if (std::optional<std::string> specifier = ts_string_value(*source_node, state.source))
            state.module_refs.push_back(module_ref(state, *specifier, node, false));
      return syntax::Walk::Into;
    }
    if (kind == TsKind::VariableDeclaration) {
      for (const TsDeclarator& declarator : ts_declarators(node))
        read_require_declarator(state, declarator, handled);
      return syntax::Walk::Into;
    }
    if (std::optional<TSNode> source_node = ts_import_source(node)) {
      if (std::optional<std::string> specifier = ts_string_value(*source_node, state.source))
        state.module_refs.push_back(module_ref(state, *specifier, node, true));
      return syntax::Walk::Into;
    }
    if (kind == TsKind::CallExpression && !handled.contains(ts_start(node)))
      if (std::optional<std::string> specifier = require_specifier(state, node))
        state.module_refs.push_back(module_ref(state, *specifier, node, true));
    return syntax::Walk::Into;
  });
}

void run_commander_prepass(CliEvidenceVisitor& state, TSNode program) {
  syntax::walk_named(program, [&](TSNode node) {
    std::optional<TsCall> call = ts_call(node);
    if (!call || call->is_new) return syntax::Walk::Into;
    TSNode callee = ts_unwrap_expression(call->callee);
    std::optional<std::string> method = ts_member_static_name(callee, state.source);
    if (!method) return syntax::Walk::Into;
    if (*method == "addCommand" && !call->arguments.empty()) {
      std::string_view added =
          ts_reference_name(ts_unwrap_expression(call->arguments[0]), state.source);
      if (!added.empty()) state.added_names.insert(std::string(added));
    }
    if (*method == "parse" || *method == "parseAsync" || *method == "addCommand" ||
        *method == "command") {
      TSNode object = ts_unwrap_expression(ts_member(callee)->object);
      if (std::optional<TsMember> inner = ts_member(object))
        object = ts_unwrap_expression(inner->object);
      std::string_view receiver = ts_reference_name(object, state.source);
      if (!receiver.empty()) state.receiver_names.insert(std::string(receiver));
    }
    return syntax::Walk::Into;
  });
}

void run_declared_names_prepass(CliEvidenceVisitor& state, TSNode program) {
  syntax::walk_named(program, [&](TSNode node, syntax::Ancestors ancestors) {
    if (ts_kind(node, state.source, ancestors) != TsKind::BindingIdentifier)
      return syntax::Walk::Into;
    // `import { a as b }` binds only `b`; an export specifier binds nothing.
    TSNode parent = syntax::ancestor_in_walk(node, ancestors);
    std::string_view parent_kind = ts_node_is_null(parent) ? "" : node_kind(parent);
    if (parent_kind == "export_specifier") return syntax::Walk::Into;
    if (parent_kind == "import_specifier" && syntax::child_by_field(parent, "alias") &&
        !ts_same_node(*syntax::child_by_field(parent, "alias"), node))
      return syntax::Walk::Into;
    std::string name(ts_name_text(node, state.source));
    if (name.empty()) name = state.text(node);
    ++state.binding_counts[name];
    if (in_parameters(ancestors)) state.parameter_names.insert(std::move(name));
    return syntax::Walk::Into;
  });
}

bool is_process_object(const CliEvidenceVisitor& state, TSNode expression) {
  TSNode node = ts_unwrap_expression(expression);
  std::string_view name = ts_reference_name(node, state.source);
  if (!name.empty())
    return name == "process" || state.process_aliases.process_names.contains(std::string(name));
  if (std::optional<std::string> specifier = require_specifier(state, node))
    return package_of_specifier(*specifier) == "process";
  if (std::optional<TSNode> awaited = ts_argument(node);
      awaited && ts_kind(node, state.source) == TsKind::AwaitExpression)
    if (std::optional<TSNode> source_node = ts_import_source(ts_unwrap_expression(*awaited)))
      if (std::optional<std::string> specifier = ts_string_value(*source_node, state.source))
        return package_of_specifier(*specifier) == "process";
  return false;
}

bool is_env_object(const CliEvidenceVisitor& state, TSNode expression) {
  TSNode node = ts_unwrap_expression(expression);
  std::string_view name = ts_reference_name(node, state.source);
  if (!name.empty()) return state.env_aliases.contains(std::string(name));
  if (std::optional<TsMember> member = ts_member(node)) {
    std::optional<std::string> property = ts_member_static_name(node, state.source);
    return property == "env" && member->kind != TsKind::PrivateFieldExpression &&
           is_env_holder(state, member->object);
  }
  if (std::optional<TsCall> call = ts_call(node); call && !call->is_new) {
    std::string_view callee = ts_reference_name(ts_unwrap_expression(call->callee), state.source);
    return !callee.empty() && state.process_aliases.env_functions.contains(std::string(callee));
  }
  return false;
}

void run_binding_pattern_fixpoint(CliEvidenceVisitor& state, TSNode program) {
  ProcessAliases& aliases = state.process_aliases;
  auto size = [&] {
    return aliases.process_names.size() + state.env_aliases.size() +
           aliases.meta_env_aliases.size() + aliases.argv_aliases.size();
  };
  auto is_meta_env = [&](TSNode init) {
    std::string_view name = ts_reference_name(init, state.source);
    if (!name.empty()) return aliases.meta_env_aliases.contains(std::string(name));
    std::optional<TsMember> member = ts_member(init);
    return member && ts_member_static_name(init, state.source) == "env" &&
           ts_is_import_meta(ts_unwrap_expression(member->object), state.source);
  };
  for (int pass = 0; pass < 4; ++pass) {
    std::size_t before = size();
    syntax::walk_named(program, [&](TSNode node) {
      if (ts_kind(node, state.source) != TsKind::VariableDeclaration) return syntax::Walk::Into;
      for (const TsDeclarator& declarator : ts_declarators(node)) {
        if (!declarator.init) continue;
        TSNode init = ts_unwrap_expression(*declarator.init);
        TSNode target = declarator.target;
        if (ts_kind(target, state.source) == TsKind::BindingIdentifier) {
          std::string name(state.text(target));
          if (is_process_object(state, init)) aliases.process_names.insert(name);
          if (is_env_object(state, init)) {
            state.env_aliases.insert(name);
            if (is_meta_env(init)) aliases.meta_env_aliases.insert(name);
          }
          std::optional<TsMember> member = ts_member(init);
          std::string_view from = ts_reference_name(init, state.source);
          if ((member && ts_member_static_name(init, state.source) == "argv" &&
               is_process_object(state, member->object)) ||
              (!from.empty() && aliases.argv_aliases.contains(std::string(from))))
            aliases.argv_aliases.insert(name);
          continue;
        }
        bool process = is_process_object(state, init);
        bool bun = ts_reference_name(init, state.source) == "Bun";
        bool meta = ts_is_import_meta(init, state.source);
        if (!process && !bun && !meta) continue;
        for (const TsProperty& p : ts_object_properties(target)) {
          if (p.form == TsProperty::Form::Spread || !p.key) continue;
          std::optional<std::string> key = ts_property_key_name(*p.key, state.source);
          TSNode value = p.value;
          if (std::optional<TsDefaulted> defaulted = ts_defaulted(value)) value = defaulted->target;
          if (!key || ts_kind(value, state.source) != TsKind::BindingIdentifier) continue;
          std::string name(state.text(value));
          if (*key == "env") {
            state.env_aliases.insert(name);
            if (meta) aliases.meta_env_aliases.insert(name);
          } else if (process && *key == "default") {
            aliases.process_names.insert(name);
          } else if (process && *key == "argv") {
            aliases.argv_aliases.insert(name);
          }
        }
      }
      return syntax::Walk::Into;
    });
    if (size() == before) break;
  }
}

}  // namespace zelvane::obligations::ts::cli
