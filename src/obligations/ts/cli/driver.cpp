/*
 * Turns one JavaScript or TypeScript source into a FactsReading by filling a single
 * CliEvidenceVisitor, pass after pass. The three overloads lead into one another, from text to
 * tree to node list, so a caller that already holds a tree or a list can enter further along. The
 * order of passes matters: imports and declared names come first, then the aliases of the process
 * and its environment, then the route view, then the main walk and the passes that build on its
 * results. The filled visitor is handed to finish_file_evidence, which moves its contents into the
 * reading.
 */
#include "obligations/ts/cli/driver.h"

#include <exception>
#include <optional>
#include <string>

#include "obligations/ts/cli/evidence_state.h"
#include "obligations/ts/cli/readers.h"
#include "obligations/ts/declarations.h"
#include "obligations/ts/env_aliases.h"
#include "obligations/ts/mounts/route_objects.h"
#include "obligations/ts/mounts/route_view.h"
#include "obligations/ts/named_nodes.h"
#include "obligations/ts/string_code.h"
#include "obligations/ts/visitor_support.h"
#include "syntax/grammar.h"

namespace zelvane::obligations::ts::cli {

namespace {

// The grammar for a file name: JavaScript (with JSX) for the JavaScript extensions, TSX for
// .tsx, TypeScript for every other name.
syntax::Grammar grammar_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The match is case-sensitive, and `.mjs` does not end in `.js`, so each extension needs its own
  // entry. Names such as `a.mts`, or names with no extension, fall through to TypeScript.
  for (std::string_view ext : {".js", ".mjs", ".cjs", ".jsx"})
    if (name.ends_with(ext)) return syntax::Grammar::JavaScript;
  if (name.ends_with(".tsx")) return syntax::Grammar::Tsx;
  return syntax::Grammar::TypeScript;
}

// Compares the recorded package name exactly and ignores the bindings, so a record that binds no
// name counts too.
bool imports_package(const CliEvidenceVisitor& state, std::string_view package) {
  for (const ImportRecord& record : state.imports)
    if (record.package == package) return true;
  return false;
}

// What the file exports as a whole, from its top-level statements: `module.exports = x`
// (also `exports = module.exports = x`) and `export default x`.
void collect_module_exports(CliEvidenceVisitor& state, TSNode program) {
  // The route view is dereferenced below, so this has to run after it is set; without one nothing
  // is collected.
  if (!state.route_view) return;
  for (TSNode statement : syntax::node_children(program)) {
    std::string_view kind = syntax::node_kind(statement);
    if (kind == "export_statement") {
      std::optional<TSNode> value = ts_field(statement, TsField::Value);
      // A value alone is not enough: the statement must also have a `default` keyword among its
      // children.
      bool is_default = false;
      syntax::for_each_child(statement, [&](TSNode child) {
        is_default = is_default || syntax::node_kind(child) == "default";
        return !is_default;
      });
      if (value && is_default)
        state.module_exports.push_back(object_ref_of(*state.route_view, *value));
      continue;
    }
    if (kind != "expression_statement" || ts_node_named_child_count(statement) == 0) continue;
    std::optional<TsAssignment> assignment =
        ts_assignment(ts_unwrap_expression(ts_node_named_child(statement, 0)), state.source);
    // Walks a chain of plain assignments from left to right. In `exports = module.exports = x` the
    // first target does not match, the second does, and `assignment` ends on the innermost one, so
    // the value recorded is `x`.
    bool to_module_exports = false;
    for (int step = 0; assignment && assignment->op == "=" && step < kFollowLimit; ++step) {
      std::optional<std::vector<std::string>> target =
          member_path_names(ts_unwrap_expression(assignment->target), state.source);
      to_module_exports =
          to_module_exports || (target && *target == std::vector<std::string>{"module", "exports"});
      std::optional<TsAssignment> inner =
          ts_assignment(ts_unwrap_expression(assignment->value), state.source);
      if (!inner || inner->op != "=") break;
      assignment = inner;
    }
    if (to_module_exports)
      state.module_exports.push_back(object_ref_of(*state.route_view, assignment->value));
  }
}

}  // namespace

syntax::Grammar scan_grammar(std::string_view path) {
  return grammar_of(path);
}

FactsReading scan_cli_and_routes(std::string_view path, std::string_view source) {
  std::optional<syntax::SyntaxTree> tree;
  // Only the parse is guarded: a source that cannot be parsed gives an empty reading, while an
  // exception from the scan itself reaches the caller.
  try {
    tree.emplace(syntax::parse_source(grammar_of(path), std::string(source)));
  } catch (const std::exception&) {
    return {};
  }
  return scan_cli_and_routes(path, *tree);
}

FactsReading scan_cli_and_routes(std::string_view path, const syntax::SyntaxTree& tree) {
  // The walks that look at every node read them from one list.
  return scan_cli_and_routes(path, tree, ts_named_nodes(tree.root(), tree.source().size()));
}

// `nodes` must be the named nodes of this same `tree`, because some passes use the list and others
// walk from its root.
FactsReading scan_cli_and_routes(std::string_view path, const syntax::SyntaxTree& tree,
                                 const TsNamedNodes& nodes) {
  CliEvidenceVisitor state;
  state.source = tree.source();
  TSNode program = tree.root();
  TsPartsMemo parts(program.tree);
  state.line_starts = ts_line_starts(state.source);
  collect_imports(state, nodes);

  state.commander_imported =
      imports_package(state, "commander") || imports_package(state, "@commander-js/extra-typings");
  state.yargs_imported = imports_package(state, "yargs");
  state.util_imported = imports_package(state, "util");
  for (const ImportRecord& record : state.imports) {
    if (record.package != "process") continue;
    for (const ImportBinding& binding : record.bindings) {
      // A binding without an imported name stands for the whole module. `import { argv as a } from
      // "process"` puts `a` among the argv aliases; `env` is picked up further down.
      if (!binding.imported)
        state.process_aliases.process_names.insert(binding.local);
      else if (*binding.imported == "argv")
        state.process_aliases.argv_aliases.insert(binding.local);
    }
  }

  state.program_calls = collect_commander_programs(nodes, state.source);
  state.declared = collect_declared_names(nodes, state.source);
  for (const ImportRecord& record : state.imports)
    for (const ImportBinding& binding : record.bindings)
      if (record.package == "process" && binding.imported == "env")
        state.env_aliases.insert(binding.local);
  collect_env_function_imports(state.imports, state.declared, state.process_aliases.env_functions);

  // The names of the process and its environment, followed through chains of aliases.
  EnvAliasSets aliases{state.process_aliases.process_names,
                       state.env_aliases,
                       {},
                       state.process_aliases.env_functions};
  // The rounds start from the names found so far, and the grown sets are moved back into `state`
  // before the main walk, which would otherwise see only the directly imported names.
  run_env_alias_rounds(aliases, nodes, state.source);
  state.process_aliases.process_names = std::move(aliases.process_names);
  state.env_aliases = std::move(aliases.env_names);
  state.process_aliases.meta_env_aliases = std::move(aliases.meta_env_names);

  if (std::optional<std::string> label = file_route_convention(path, state.imports))
    push_caveat_at_line(state, Family::Route, 1, "file-based route (" + *label + ")");

  BoundAliases bound = collect_bound_aliases(nodes, state.source);
  state.route_view = route_view_of(state, bound);
  // The callback refers to this local `state`. That holds to the end, because finish_file_evidence
  // takes the visitor by rvalue reference and works on the same object.
  state.route_view->is_express_module = [&state](TSNode expression) {
    return is_express_module(state, expression);
  };

  // The finishing step looks up inline `require("./x")` calls by byte range in this node, and
  // gives up on them when it is null.
  state.program = program;
  run_main_walk(state, nodes);
  collect_module_exports(state, program);
  run_parser_escape_pass(state, nodes);
  // Takes the flag facts already in `state.facts` as the declared flags, so it has to follow the
  // passes that record them.
  if (state.yargs_imported && !state.commander_imported) run_parsed_args_pass(state, program);
  // Code run from strings, and the variables shell commands expand.
  StringCodeFindings strings;
  scan_string_code({state.source, &state.line_starts, &state.imports, &state.declared, &bound},
                   nodes, strings);
  for (Fact& fact : strings.found) {
    // An environment variable found in a string marks the `process.env` detector as well, so the
    // fact does not stand without its detector.
    if (fact.kind == kFactEnv) state.detectors.insert({Family::Env, "process.env"});
    state.facts.push_back(std::move(fact));
  }
  for (FamilyNote& caveat : strings.caveats)
    state.caveats.push_back(std::move(caveat));
  return finish_file_evidence(std::move(state));
}

}  // namespace zelvane::obligations::ts::cli
