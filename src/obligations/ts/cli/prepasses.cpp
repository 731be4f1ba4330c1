// The walks that run before the main walk of a TS/JS file: the imports, the declared names and
// the names that stand for the process and its environment.
#include <string>

#include "obligations/ts/cli/readers.h"

namespace zelvane::obligations::ts::cli {

namespace {

using syntax::node_kind;

// The specifier of `require("m")` (one string argument, also `require?.("m")`).
std::optional<std::string> require_specifier(const CliEvidenceVisitor& state, TSNode node) {
  std::optional<TsCall> call = ts_call(ts_unwrap_expression(node));
  // `new require("m")`, a tagged template and a call with no argument or two give nullopt, and the
  // size test is also what makes front() below valid.
  if (!call || call->is_new || call->tagged || call->arguments.size() != 1) return std::nullopt;
  TSNode callee = ts_unwrap_expression(call->callee);
  if (ts_reference_name(callee, state.source) != "require") return std::nullopt;
  return ts_string_value(call->arguments.front(), state.source);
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
  TsModuleImports table = collect_module_imports(program, state.source, state.line_starts);
  state.imports = std::move(table.imports);
  state.module_refs = std::move(table.packages);
}

// `program.addCommand(sub)` passes both tests below: the first puts `sub` in added_names, the
// second puts `program` in receiver_names. An argument without a plain name adds nothing to
// added_names.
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
      // One member level is peeled off, so `cli.program.parse()` records `cli`. With
      // `a.b.c.parse()` what remains is `a.b`, which is no plain name, and nothing is recorded.
      if (std::optional<TsMember> inner = ts_member(object))
        object = ts_unwrap_expression(inner->object);
      std::string_view receiver = ts_reference_name(object, state.source);
      if (!receiver.empty()) state.receiver_names.insert(std::string(receiver));
    }
    return syntax::Walk::Into;
  });
}

// Counts how many declarations bind each name in the whole file, without regard to scope: `const
// x` in two functions gives binding_counts["x"] == 2. Parameters count as well and are also put in
// parameter_names.
void run_declared_names_prepass(CliEvidenceVisitor& state, TSNode program) {
  syntax::walk_named(program, [&](TSNode node, syntax::Ancestors ancestors) {
    if (ts_kind(node, state.source, ancestors) != TsKind::BindingIdentifier)
      return syntax::Walk::Into;
    // `import { a as b }` binds only `b`; an export specifier binds nothing.
    TSNode parent = syntax::ancestor_in_walk(node, ancestors);
    std::string_view parent_kind = ts_node_is_null(parent) ? "" : node_kind(parent);
    if (parent_kind == "export_specifier") return syntax::Walk::Into;
    // Nodes are compared, not texts, so in `import { a as a }` the first `a` is skipped and only
    // the second is counted.
    if (parent_kind == "import_specifier" && syntax::child_by_field(parent, "alias") &&
        !ts_same_node(*syntax::child_by_field(parent, "alias"), node))
      return syntax::Walk::Into;
    std::string name(ts_name_text(node, state.source));
    if (name.empty()) name = state.text(node);
    // The count must come before the next line, which moves `name` away.
    ++state.binding_counts[name];
    if (in_parameters(ancestors)) state.parameter_names.insert(std::move(name));
    return syntax::Walk::Into;
  });
}

// The answer depends on process_aliases, which run_binding_pattern_fixpoint fills by asking this
// same function. Until that has finished, an alias such as `p` in `const p = process` may still be
// answered with false.
bool is_process_object(const CliEvidenceVisitor& state, TSNode expression) {
  TSNode node = ts_unwrap_expression(expression);
  std::string_view name = ts_reference_name(node, state.source);
  // A plain name is settled here; `require("process")` and `await import("process")` are only
  // looked at for expressions that have no name.
  if (!name.empty())
    return name == "process" || state.process_aliases.process_names.contains(std::string(name));
  if (std::optional<std::string> specifier = require_specifier(state, node))
    return package_of_specifier(*specifier) == "process";
  // The kind test keeps only `await`: a bare `import("process")` yields a promise, not the module
  // object.
  if (std::optional<TSNode> awaited = ts_argument(node);
      awaited && ts_kind(node, state.source) == TsKind::AwaitExpression)
    if (std::optional<TSNode> source_node = ts_import_source(ts_unwrap_expression(*awaited)))
      if (std::optional<std::string> specifier = ts_string_value(*source_node, state.source))
        return package_of_specifier(*specifier) == "process";
  return false;
}

// A plain name counts only if it is already in env_aliases, a member only if it is `env` on a
// holder, and a call only if its callee is a name in env_functions.
bool is_env_object(const CliEvidenceVisitor& state, TSNode expression) {
  TSNode node = ts_unwrap_expression(expression);
  std::string_view name = ts_reference_name(node, state.source);
  if (!name.empty()) return state.env_aliases.contains(std::string(name));
  if (std::optional<TsMember> member = ts_member(node)) {
    std::optional<std::string> property = ts_member_static_name(node, state.source);
    // The kind test rejects `obj.#env`, since a private field is not the public `env` property. A
    // property name that cannot be told is nullopt and compares unequal to "env".
    return property == "env" && member->kind != TsKind::PrivateFieldExpression &&
           is_env_holder(state, member->object);
  }
  if (std::optional<TsCall> call = ts_call(node); call && !call->is_new) {
    std::string_view callee = ts_reference_name(ts_unwrap_expression(call->callee), state.source);
    return !callee.empty() && state.process_aliases.env_functions.contains(std::string(callee));
  }
  return false;
}

// Follows aliases through variable declarations until no set grows. In `const e = p.env; const p =
// process;` the first pass adds `p`, the second adds `e` because `p` is now known, and the third
// adds nothing and ends the loop.
void run_binding_pattern_fixpoint(CliEvidenceVisitor& state, TSNode program) {
  ProcessAliases& aliases = state.process_aliases;
  // The sets only gain names here, so an unchanged sum means none of the four changed. Another
  // alias set filled in this walk must be added to the sum, or the loop can stop too early.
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
          // A nested pattern such as `{ env: { HOME } }` has no single name to record.
          if (!key || ts_kind(value, state.source) != TsKind::BindingIdentifier) continue;
          std::string name(state.text(value));
          // The key selects the set and the local name goes into it: `const { env: e } = process`
          // adds `e`, not `env`.
          if (*key == "env") {
            state.env_aliases.insert(name);
            if (meta) aliases.meta_env_aliases.insert(name);
          } else if (process && *key == "default") {
            // `const { default: p } = await import("process")` gets here, because the default
            // export is the process object itself.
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
