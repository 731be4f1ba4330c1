// The walks that run before the main walk of a TS/JS file: the imports, the declared names and
// the names that stand for the process and its environment.
#include <string>

#include "languages/ts/obligations/cli/readers.h"

namespace zelvane::obligations::ts::cli {

namespace {

using syntax::node_kind;

// The specifier of `require("m")` (one string argument, also `require?.("m")`).
std::optional<std::string> require_specifier(const CliEvidenceVisitor& state, TSNode node) {
  // Gives none unless this is a plain call with exactly one argument: `new require("m")`, a tagged
  // template and `require("m", x)` are all refused before the callee is looked at.
  std::optional<TsCall> call = ts_call(ts_unwrap_expression(node));
  if (!call || call->is_new || call->tagged || call->arguments.size() != 1) return std::nullopt;
  TSNode callee = ts_unwrap_expression(call->callee);
  if (expr_name(callee, state.source) != "require") return std::nullopt;
  return ts_string_value(call->arguments.front(), state.source);
}

// Whether an expression (through wrappers) is the identifier `Bun`, import.meta, or a process
// object.
bool is_env_holder(const CliEvidenceVisitor& state, TSNode expression) {
  // Process aliases, `require` and awaited imports are accepted here too, so `is_env_object`
  // recognises `.env` on each of those forms.
  TSNode node = ts_unwrap_expression(expression);
  return is_process_object(state, node) || expr_name(node, state.source) == "Bun" ||
         ts_is_import_meta(node, state.source);
}

}  // namespace

// Both tables are replaced, not added to, so a second call drops what the first one stored.
void collect_imports(CliEvidenceVisitor& state, const TsNamedNodes& nodes) {
  TsModuleImports table = collect_module_imports(nodes, state.source, state.line_starts);
  state.imports = std::move(table.imports);
  state.module_refs = std::move(table.packages);
}

bool is_process_object(const CliEvidenceVisitor& state, TSNode expression) {
  TSNode node = ts_unwrap_expression(expression);
  std::string_view name = expr_name(node, state.source);
  // A name settles the answer at once; the forms below are tried only for expressions without one.
  if (!name.empty())
    return name == "process" || state.process_aliases.process_names.contains(std::string(name));
  // A fixed specifier also ends the search: `require("fs")` is false without reaching the await
  // test.
  if (std::optional<std::string> specifier = require_specifier(state, node))
    return package_of_specifier(*specifier) == "process";
  // Matches `await import("process")`. Without the `await` the value is a promise, not the process
  // object.
  if (std::optional<TSNode> awaited = ts_argument(node);
      awaited && kind_of(node, state.source) == TsKind::AwaitExpression)
    if (std::optional<TSNode> source_node = ts_import_source(ts_unwrap_expression(*awaited)))
      if (std::optional<std::string> specifier = ts_string_value(*source_node, state.source))
        return package_of_specifier(*specifier) == "process";
  return false;
}

bool is_env_object(const CliEvidenceVisitor& state, TSNode expression) {
  TSNode node = ts_unwrap_expression(expression);
  std::string_view name = expr_name(node, state.source);
  // A name counts only through the alias set, so a bare `env` that is not in it is false.
  if (!name.empty()) return state.env_aliases.contains(std::string(name));
  if (std::optional<TsMember> member = ts_member(node)) {
    std::optional<std::string> property = ts_member_static_name(node, state.source);
    // A private `#env` is a class's own field and never the process environment, whatever object
    // it is read from.
    return property == "env" && member->kind != TsKind::PrivateFieldExpression &&
           is_env_holder(state, member->object);
  }
  if (std::optional<TsCall> call = ts_call(node); call && !call->is_new) {
    std::string_view callee = expr_name(ts_unwrap_expression(call->callee), state.source);
    // The result of calling a known function is an environment object; the function's name alone
    // is not, and neither is `new` on it.
    return !callee.empty() && state.process_aliases.env_functions.contains(std::string(callee));
  }
  return false;
}

}  // namespace zelvane::obligations::ts::cli
