// The places where the process object, its environment, process.argv or a parser object leaves
// the reach of the readers: passed on, exported, stored or returned.
#include <string>

#include "obligations/ts/cli/readers.h"
#include "obligations/ts/shared_helpers.h"

namespace zelvane::obligations::ts::cli {

namespace {

using syntax::node_kind;

// Whether the use of `node` exports it: an export statement or specifier names it, or it is
// assigned to the CommonJS exports object or to one of its properties.
bool is_exported(const CliEvidenceVisitor& state, TSNode node, syntax::Ancestors ancestors) {
  // Grows outward with each wrapper, so the comparison with the assigned value still holds. In
  // `exports.p = (process)` it becomes the parenthesised node, which is the assignment's value.
  TSNode inner = node;
  for (std::size_t up = 0; up < ancestors.size() && up <= kFollowLimit; ++up) {
    // The last ancestor is the direct parent, so the walk goes from the inside out. The first
    // parent that is neither an export nor a wrapper decides the answer.
    TSNode parent = ancestors[ancestors.size() - 1 - up];
    std::string_view kind = node_kind(parent);
    if (kind == "export_specifier" || kind == "export_statement") return true;
    if (ts_is_wrapper(parent)) {
      inner = parent;
      continue;
    }
    std::optional<TsAssignment> assignment = ts_assignment(parent, state.source);
    // A node on the left of the assignment is being overwritten, not exported.
    if (!assignment || !ts_same_node(assignment->value, inner)) return false;
    TSNode target = ts_unwrap_expression(assignment->target);
    if (is_exports_object(target, state.source)) return true;
    // Covers one property of the exports object, as in `exports.env = env`.
    std::optional<TsMember> member = ts_member(target);
    return member && is_exports_object(ts_unwrap_expression(member->object), state.source);
  }
  return false;
}

bool tracked(const CliEvidenceVisitor& state, const TsNameSet& names, std::string_view name) {
  return names.contains(name) && !state.ambiguous(name);
}

// Matches the local name, so after `import { program as p } from "commander"` it is `p` that
// counts. An ambiguous name is never taken for a parser.
bool is_parser_name(const CliEvidenceVisitor& state, std::string_view name) {
  if (state.ambiguous(name)) return false;
  std::string key(name);
  if (state.parser_names.contains(key) || state.command_bindings.contains(key)) return true;
  for (const ImportRecord& record : state.imports)
    if (record.package == "commander" || record.package == "@commander-js/extra-typings")
      for (const ImportBinding& binding : record.bindings)
        if (binding.local == name && binding.imported == "program") return true;
  return false;
}

}  // namespace

// The tests on a reference are independent of one another, so one use can give several caveats.
// The walk goes into every node, whether or not it was a reference.
void run_parser_escape_pass(CliEvidenceVisitor& state, TSNode program) {
  static constexpr std::string_view kProcessEscape =
      "the process object is passed on, exported or taken apart, so the environment variables "
      "and arguments read through it cannot be listed";
  static constexpr std::string_view kParserEscape =
      "the parser object leaves this file (exported, passed on, stored or returned), so where "
      "its commands and flags attach is decided elsewhere";
  syntax::walk_named(program, [&](TSNode node, syntax::Ancestors ancestors) {
    std::string_view name = ts_reference_name(node, state.source, ancestors);
    if (name.empty()) return syntax::Walk::Into;
    std::uint32_t position = ts_start(node);
    // The bare name `process` means the global only while the file declares no binding of that
    // name; other names must come from the collected aliases.
    bool process = (name == "process" && !state.declared.binding_counts.contains(name)) ||
                   tracked(state, state.process_aliases.process_names, name);
    if (process && !ts_use_stays_local(ancestors, position, false, state.source)) {
      push_caveat(state, Family::Env, position, kProcessEscape);
      // Losing the process object affects arguments too. That half waits in `argument_notes`,
      // which the finishing step turns into flag and command caveats.
      state.argument_notes.emplace_back(state.line_of_position(position),
                                        std::string(kProcessEscape));
    }
    // For an environment alias only an export is reported here; passing it to a call gives no
    // caveat from this test.
    if (tracked(state, state.env_aliases, name) && is_exported(state, node, ancestors))
      push_caveat(state, Family::Env, position,
                  "the environment object is exported, so the variables read through it "
                  "elsewhere cannot be listed");
    if (tracked(state, state.process_aliases.argv_aliases, name) &&
        is_exported(state, node, ancestors))
      state.argument_notes.emplace_back(state.line_of_position(position),
                                        "process.argv is exported");
    if (is_parser_name(state, name) &&
        !ts_use_stays_local(ancestors, position, true, state.source)) {
      // Commands and flags both attach through the parser object, so both families get the caveat.
      push_caveat(state, Family::Command, position, kParserEscape);
      push_caveat(state, Family::Flag, position, kParserEscape);
    }
    return syntax::Walk::Into;
  });
}

}  // namespace zelvane::obligations::ts::cli
