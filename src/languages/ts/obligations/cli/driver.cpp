/*
 * Reads one TypeScript or JavaScript file into a `FactsReading`. The text overload parses the
 * source, the tree overload lists the named nodes, and the third does the work on one
 * `CliEvidenceVisitor` that its passes share. Imports come first because they decide which parsers
 * and aliases count; the alias rounds, bound names and route view follow, so that the main walk
 * finds them in that state. Export collection, the parser escape pass and the scan of string code
 * then add to it, and `finish_file_evidence` turns it into the result.
 */
#include "languages/ts/obligations/cli/driver.h"

#include <exception>
#include <optional>
#include <string>

#include "languages/ts/obligations/cli/evidence_state.h"
#include "languages/ts/obligations/cli/readers.h"
#include "languages/ts/obligations/declarations.h"
#include "languages/ts/obligations/env_aliases.h"
#include "languages/ts/obligations/mounts/route_objects.h"
#include "languages/ts/obligations/mounts/route_view.h"
#include "languages/ts/obligations/named_nodes.h"
#include "languages/ts/obligations/string_code.h"
#include "languages/ts/obligations/visitor_support.h"
#include "syntax/grammar.h"

namespace zelvane::obligations::ts::cli {

namespace {

// The grammar for a file name: JavaScript (with JSX) for the JavaScript extensions, TSX for
// .tsx, TypeScript for every other name.
syntax::Grammar grammar_of(std::string_view path) {
  // Only the last path segment is matched, so a dot in a directory name cannot pick the grammar:
  // `lib.js/tool` is judged as `tool` and read as TypeScript.
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (std::string_view ext : {".js", ".mjs", ".cjs", ".jsx"})
    if (name.ends_with(ext)) return syntax::Grammar::JavaScript;
  if (name.ends_with(".tsx")) return syntax::Grammar::Tsx;
  return syntax::Grammar::TypeScript;
}

bool imports_package(const CliEvidenceVisitor& state, std::string_view package) {
  for (const ImportRecord& record : state.imports)
    if (record.package == package) return true;
  return false;
}

bool is_function_node(TSNode node) {
  return syntax::one_of(syntax::node_kind(node), {"arrow_function", "function_expression",
                                                  "function", "function_declaration"});
}

// The return statements of a function's own body, not of the functions nested in it.
void collect_returns(TSNode node, std::vector<TSNode>& out, std::uint32_t depth) {
  // Bounds the recursion. Parts nested more than 64 levels below the body are left unread, and
  // `returned_value` then decides from the returns that were collected.
  if (depth > 64) return;
  for (TSNode child : syntax::node_children(node)) {
    if (is_function_node(child) || syntax::node_kind(child) == "class_declaration") continue;
    if (syntax::node_kind(child) == "return_statement") {
      // A bare `return;` has no named child and is dropped, so an early exit does not stop the
      // remaining returns from agreeing on one name.
      if (ts_node_named_child_count(child) == 1) out.push_back(ts_node_named_child(child, 0));
      continue;
    }
    collect_returns(child, out, depth + 1);
  }
}

// The one name every return of a function gives back (`return router`), or the expression
// body of an arrow function; none otherwise.
std::optional<TSNode> returned_value(const CliEvidenceVisitor& state, TSNode function) {
  TSNode body = ts_node_child_by_field_name(function, "body", 4);
  if (ts_node_is_null(body)) return std::nullopt;
  // An arrow function such as `() => router` has no return statement. Its body is the value, and
  // here it may be any expression, not just a name.
  if (syntax::node_kind(body) != "statement_block") return ts_unwrap_expression(body);
  std::vector<TSNode> returns;
  collect_returns(body, returns, 0);
  if (returns.empty()) return std::nullopt;
  std::string_view name;
  // The collected returns must name the same thing: `return r` twice is accepted, `return a`
  // beside `return b` is not, and neither is `return make()`, which has no name to follow. An
  // empty `name` marks the first round.
  for (TSNode value : returns) {
    value = ts_unwrap_expression(value);
    if (syntax::node_kind(value) != "identifier") return std::nullopt;
    std::string_view text = syntax::node_text(value, state.source);
    if (!name.empty() && text != name) return std::nullopt;
    name = text;
  }
  return ts_unwrap_expression(returns.front());
}

// The relative module a `require("./x")` call loads; none for any other expression.
std::optional<std::string> required_module(const CliEvidenceVisitor& state, TSNode node) {
  std::optional<TsCall> call = ts_call(ts_unwrap_expression(node));
  // Rejects `new require(...)`, a call without exactly one argument, and a callee such as
  // `loader.require`, which is not a plain identifier.
  if (!call || call->is_new || call->arguments.size() != 1 ||
      syntax::node_kind(call->callee) != "identifier" ||
      syntax::node_text(call->callee, state.source) != "require")
    return std::nullopt;
  std::optional<std::string> specifier = string_literal_value(state, call->arguments[0]);
  if (!specifier || !(specifier->starts_with("./") || specifier->starts_with("../")))
    return std::nullopt;
  return specifier;
}

// A value the file exports under `name` (none: as a whole): a function's returned router, a
// module of the application it passes on, or an object of its own.
void note_export(CliEvidenceVisitor& state, std::optional<std::string> name, TSNode value) {
  value = ts_unwrap_expression(value);
  if (is_function_node(value)) {
    // The final `true` records that the router is what calling the export gives; values exported
    // directly are stored with `false`. A function whose returns do not agree on one name exports
    // nothing here.
    if (std::optional<TSNode> returned = returned_value(state, value))
      state.named_exports.push_back(
          {std::move(name), object_ref_of(*state.route_view, *returned), true});
    return;
  }
  if (name) {
    if (std::optional<std::string> specifier = required_module(state, value)) {
      state.reexports.push_back({std::move(*name), std::move(*specifier), std::nullopt});
      return;
    }
    // `exports.users = require("./users").router` is stored as `users`, `./users` and the member
    // `router`, while a plain `require("./users")` stores no member and so stands for the whole
    // module.
    if (std::optional<TsMember> member = ts_member(value);
        member && member->kind == TsKind::StaticMemberExpression)
      if (std::optional<std::string> specifier = required_module(state, member->object)) {
        state.reexports.push_back({std::move(*name), std::move(*specifier),
                                   std::string(syntax::node_text(member->property, state.source))});
        return;
      }
  }
  state.named_exports.push_back({std::move(name), object_ref_of(*state.route_view, value), false});
}

// The properties of an object literal given to `module.exports`, each exported by its key.
void note_object_exports(CliEvidenceVisitor& state, TSNode object) {
  for (TSNode property : syntax::node_children(object)) {
    std::string_view kind = syntax::node_kind(property);
    if (kind == "shorthand_property_identifier") {
      std::string name(syntax::node_text(property, state.source));
      state.named_exports.push_back({name, ObjectName{name, ts_node_start_byte(property)}, false});
    } else if (kind == "pair") {
      TSNode key = ts_node_child_by_field_name(property, "key", 3);
      TSNode value = ts_node_child_by_field_name(property, "value", 5);
      if (ts_node_is_null(key) || ts_node_is_null(value)) continue;
      std::optional<std::string> name;
      if (syntax::node_kind(key) == "property_identifier")
        name = std::string(syntax::node_text(key, state.source));
      else
        name = string_literal_value(state, key);
      if (name) note_export(state, std::move(name), value);
    }
  }
}

// `export { a as b }` and `export { a as b } from "./m"`.
void note_export_clause(CliEvidenceVisitor& state, TSNode statement, TSNode clause) {
  TSNode source = ts_node_child_by_field_name(statement, "source", 6);
  std::optional<std::string> specifier;
  // With a source the names belong to another module, without one to this file, which decides
  // between `reexports` and `named_exports` below. A package as source ends the work, because only
  // relative modules are followed.
  if (!ts_node_is_null(source)) {
    specifier = string_literal_value(state, source);
    if (!specifier || !(specifier->starts_with("./") || specifier->starts_with("../"))) return;
  }
  for (TSNode entry : syntax::node_children(clause)) {
    if (syntax::node_kind(entry) != "export_specifier") continue;
    TSNode local = ts_node_child_by_field_name(entry, "name", 4);
    TSNode alias = ts_node_child_by_field_name(entry, "alias", 5);
    if (ts_node_is_null(local)) continue;
    std::string local_name(syntax::node_text(local, state.source));
    std::string name =
        ts_node_is_null(alias) ? local_name : std::string(syntax::node_text(alias, state.source));
    // `export { default as api } from "./api"` is stored without a member name, like a whole
    // `require`; `export { a as b } from "./m"` is stored as `b` and keeps `a` as the member.
    if (specifier)
      state.reexports.push_back(
          {name, *specifier,
           local_name == "default" ? std::nullopt : std::optional<std::string>(local_name)});
    else
      state.named_exports.push_back(
          {name, ObjectName{local_name, ts_node_start_byte(local)}, false});
  }
}

// What the file exports, from its top-level statements: as a whole, `module.exports = x` (also
// `exports = module.exports = x`) and `export default x`; by name, `export const x = ...`,
// `export function x`, `export { x }`, `exports.x = ...` and the properties of an object given
// to `module.exports`.
void collect_module_exports(CliEvidenceVisitor& state, TSNode program) {
  // Object references are made through the route view, so the scan must set it before this call.
  if (!state.route_view) return;
  for (TSNode statement : syntax::node_children(program)) {
    std::string_view kind = syntax::node_kind(statement);
    if (kind == "export_statement") {
      std::optional<TSNode> value = ts_field(statement, TsField::Value);
      bool is_default = false;
      syntax::for_each_child(statement, [&](TSNode child) {
        is_default = is_default || syntax::node_kind(child) == "default";
        if (syntax::node_kind(child) == "export_clause")
          note_export_clause(state, statement, child);
        return !is_default;
      });
      TSNode declaration = ts_node_child_by_field_name(statement, "declaration", 11);
      // `export default function () {}` can have its function in the declaration field instead of
      // the value field, so it is carried over and handled like `export default () => ...`.
      if (is_default && !value && !ts_node_is_null(declaration) && is_function_node(declaration))
        value = declaration;
      if (value && is_default) {
        if (is_function_node(ts_unwrap_expression(*value)))
          note_export(state, std::nullopt, *value);
        else
          state.module_exports.push_back(object_ref_of(*state.route_view, *value));
        continue;
      }
      if (ts_node_is_null(declaration)) continue;
      if (is_function_node(declaration)) {
        TSNode name = ts_node_child_by_field_name(declaration, "name", 4);
        if (!ts_node_is_null(name))
          note_export(state, std::string(syntax::node_text(name, state.source)), declaration);
        continue;
      }
      // `export const a = x, b = y` yields one export per declarator. Destructuring patterns and
      // declarators without an initial value are left out, and an exported class has no
      // declarators here, so it adds nothing.
      for (TSNode declarator : syntax::node_children(declaration)) {
        if (syntax::node_kind(declarator) != "variable_declarator") continue;
        TSNode name = ts_node_child_by_field_name(declarator, "name", 4);
        TSNode init = ts_node_child_by_field_name(declarator, "value", 5);
        if (ts_node_is_null(name) || ts_node_is_null(init) ||
            syntax::node_kind(name) != "identifier")
          continue;
        note_export(state, std::string(syntax::node_text(name, state.source)), init);
      }
      continue;
    }
    if (kind != "expression_statement" || ts_node_named_child_count(statement) == 0) continue;
    std::optional<TsAssignment> assignment =
        ts_assignment(ts_unwrap_expression(ts_node_named_child(statement, 0)), state.source);
    bool to_module_exports = false;
    // Follows chained assignments inwards. For `exports = module.exports = x` the first target is
    // `exports` and the second `module.exports`, and the loop ends with `assignment` holding the
    // inner one, whose value is `x`. The flag stays set once a target has matched, so the order of
    // the targets does not matter. `kFollowLimit` bounds long chains.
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
    // The flag is set only inside the loop, so `assignment` holds a value here.
    if (to_module_exports) {
      TSNode value = ts_unwrap_expression(assignment->value);
      if (is_function_node(value))
        note_export(state, std::nullopt, value);
      else if (syntax::node_kind(value) == "object")
        note_object_exports(state, value);
      else
        state.module_exports.push_back(object_ref_of(*state.route_view, assignment->value));
      continue;
    }
    // `exports.x = ...` and `module.exports.x = ...`.
    if (!assignment || assignment->op != "=") continue;
    // `exports.x` has two names and `module.exports.x` three, and the last one is the export's
    // name. A path like `exports.a.b` sets a property of an export and is passed over.
    std::optional<std::vector<std::string>> target =
        member_path_names(ts_unwrap_expression(assignment->target), state.source);
    if (target && ((target->size() == 2 && target->front() == "exports") ||
                   (target->size() == 3 && (*target)[0] == "module" && (*target)[1] == "exports")))
      note_export(state, target->back(), assignment->value);
  }
}

}  // namespace

syntax::Grammar scan_grammar(std::string_view path) {
  return grammar_of(path);
}

FactsReading scan_cli_and_routes(std::string_view path, std::string_view source) {
  std::optional<syntax::SyntaxTree> tree;
  // Only parsing is guarded: a text that makes the parser throw gives an empty reading, while an
  // exception from the scan itself would reach the caller. The tree is declared outside the block
  // because the scan needs it afterwards.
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
  // A binding without an imported name stands for the module itself, so `import * as p from
  // 'process'` makes `p` another name for the process. An imported `argv` is kept apart as the
  // argument vector.
  for (const ImportRecord& record : state.imports) {
    if (record.package != "process") continue;
    for (const ImportBinding& binding : record.bindings) {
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
  // Reads the declared names, so it must come after `collect_declared_names`.
  collect_env_function_imports(state.imports, state.declared, state.process_aliases.env_functions);

  // The names of the process and its environment, followed through chains of aliases.
  EnvAliasSets aliases{state.process_aliases.process_names,
                       state.env_aliases,
                       {},
                       state.process_aliases.env_functions};
  // The sets start from the names found in imports and grow as aliases are followed. Moving them
  // back into the state makes the wider sets visible to the passes below.
  run_env_alias_rounds(aliases, nodes, state.source);
  state.process_aliases.process_names = std::move(aliases.process_names);
  state.env_aliases = std::move(aliases.env_names);
  state.process_aliases.meta_env_aliases = std::move(aliases.meta_env_names);

  // Depends on the path and the imports alone, so even an empty file can get this caveat.
  if (std::optional<std::string> label = file_route_convention(path, state.imports))
    push_caveat_at_line(state, Family::Route, 1, "file-based route (" + *label + ")");

  BoundAliases bound = collect_bound_aliases(nodes, state.source);
  state.route_view = route_view_of(state, bound);
  // The lambda refers to the local `state`, so the view may call it only while that object is
  // alive.
  state.route_view->is_express_module = [&state](TSNode expression) {
    return is_express_module(state, expression);
  };

  state.program = program;
  run_main_walk(state, nodes);
  collect_module_exports(state, program);
  run_parser_escape_pass(state, nodes);
  if (state.yargs_imported && !state.commander_imported) run_parsed_args_pass(state, program);
  // Code run from strings, and the variables shell commands expand.
  StringCodeFindings strings;
  scan_string_code({state.source, &state.line_starts, &state.imports, &state.declared, &bound},
                   nodes, strings);
  for (Fact& fact : strings.found) {
    // A variable expanded by a shell command is an environment read too, so the detector is
    // recorded even when the file never mentions `process.env`.
    if (fact.kind == kFactEnv) state.detectors.insert({Family::Env, "process.env"});
    state.facts.push_back(std::move(fact));
  }
  for (FamilyNote& caveat : strings.caveats)
    state.caveats.push_back(std::move(caveat));
  return finish_file_evidence(std::move(state));
}

}  // namespace zelvane::obligations::ts::cli
