#include "obligations/ts/cli/driver.h"

#include <exception>
#include <optional>
#include <string>

#include "obligations/ts/cli/evidence_state.h"
#include "obligations/ts/cli/readers.h"
#include "syntax/grammar.h"

namespace zelvane::obligations::ts::cli {

namespace {

// The grammar for a file name: JavaScript (with JSX) for the JavaScript extensions, TSX for
// .tsx, TypeScript for every other name.
syntax::Grammar grammar_of(std::string_view path) {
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

}  // namespace

FactsReading scan_cli_and_routes(std::string_view path, std::string_view source) {
  std::optional<syntax::SyntaxTree> tree;
  try {
    tree.emplace(syntax::parse_source(grammar_of(path), std::string(source)));
  } catch (const std::exception&) {
    return {};
  }
  CliEvidenceVisitor state;
  state.source = tree->source();
  TSNode program = tree->root();
  state.line_starts = ts_line_starts(state.source);
  collect_imports(state, program);

  state.commander_imported =
      imports_package(state, "commander") || imports_package(state, "@commander-js/extra-typings");
  state.yargs_imported = imports_package(state, "yargs");
  state.util_imported = imports_package(state, "util");
  for (const ImportRecord& record : state.imports) {
    if (record.package != "process") continue;
    for (const ImportBinding& binding : record.bindings) {
      if (!binding.imported)
        state.process_aliases.process_names.insert(binding.local);
      else if (*binding.imported == "argv")
        state.process_aliases.argv_aliases.insert(binding.local);
    }
  }

  run_commander_prepass(state, program);
  run_declared_names_prepass(state, program);
  for (const ImportRecord& record : state.imports)
    for (const ImportBinding& binding : record.bindings) {
      if (!binding.imported || *binding.imported != "env") continue;
      if (record.package == "process") state.env_aliases.insert(binding.local);
      if (record.package == "hono" && !state.ambiguous(binding.local))
        state.process_aliases.env_functions.insert(binding.local);
    }
  run_binding_pattern_fixpoint(state, program);

  run_main_walk(state, program);
  return finish_file_evidence(std::move(state));
}

}  // namespace zelvane::obligations::ts::cli
