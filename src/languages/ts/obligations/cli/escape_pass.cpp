// The escape walk over a file, with this reader's answers to which names and calls are parser
// objects and which expressions are environment objects.
#include <string>

#include "languages/ts/obligations/cli/parser_objects.h"
#include "languages/ts/obligations/cli/readers.h"
#include "languages/ts/obligations/parser_escape.h"

namespace zelvane::obligations::ts::cli {

namespace {

// A name bound more than once is refused before any lookup, because the sets below are keyed by
// text alone and cannot tell which binding a use refers to.
bool is_parser_name(const CliEvidenceVisitor& state, std::string_view name) {
  if (state.ambiguous(name)) return false;
  std::string key(name);
  if (state.parser_names.contains(key) || state.command_bindings.contains(key)) return true;
  // Matches on the local name, so with `import { program as cli }` from commander, `cli` is a
  // parser name and `program` is not.
  for (const ImportRecord& record : state.imports)
    if (record.package == "commander" || record.package == "@commander-js/extra-typings")
      for (const ImportBinding& binding : record.bindings)
        if (binding.local == name && binding.imported == "program") return true;
  return false;
}

}  // namespace

void run_parser_escape_pass(CliEvidenceVisitor& state, const TsNamedNodes& nodes) {
  ParserEscapeInputs inputs;
  // The inputs hold pointers into `state` and lambdas that capture it by reference, so they must
  // not outlive this call.
  inputs.source = state.source;
  inputs.line_starts = &state.line_starts;
  inputs.process_names = &state.process_aliases.process_names;
  inputs.env_names = &state.env_aliases;
  inputs.argv_names = &state.process_aliases.argv_aliases;
  inputs.declared = &state.declared;
  inputs.commander_imported = state.commander_imported;
  inputs.is_parser_name = [&state](std::string_view name) { return is_parser_name(state, name); };
  inputs.is_parser_call = [&state](TSNode call) {
    // Only a definite `Yes` counts; any other class is treated as not being a parser.
    return parser_object_class(state, call) == ReceiverClass::Yes;
  };
  inputs.is_env_object_expression = [&state](TSNode expression) {
    return is_env_object(state, expression);
  };
  ParserEscapeFindings findings;
  run_parser_escape_visitor(inputs, nodes, findings);
  // Findings are gathered in a local object and appended once the walk is over, after the entries
  // already in `state`.
  for (FamilyNote& caveat : findings.caveats)
    state.caveats.push_back(std::move(caveat));
  for (auto& note : findings.argv_notes)
    state.argument_notes.push_back(std::move(note));
}

}  // namespace zelvane::obligations::ts::cli
