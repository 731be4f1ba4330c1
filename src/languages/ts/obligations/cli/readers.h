// The checks the main walk of a TS/JS file enters, and the pre-pass walks that feed them. Each
// takes the one state of the file (`evidence_state.h`); none fails.
#pragma once

#include <optional>
#include <string>

#include "languages/ts/obligations/cli/evidence_state.h"
#include "languages/ts/obligations/expression.h"
#include "languages/ts/obligations/named_nodes.h"
#include "languages/ts/obligations/syntax.h"

namespace zelvane::obligations::ts::cli {

/// The import records and module references of the whole program.
void collect_imports(CliEvidenceVisitor& state, const TsNamedNodes& nodes);

/// The main walk: every check below, entered at its node in source order.
void run_main_walk(CliEvidenceVisitor& state, const TsNamedNodes& nodes);

/// A call: parser declarations, `parseArgs`, code evaluated from strings. Answers whether the
/// call's children were walked already (a yargs command whose builder the check walked itself).
bool check_call_expression(CliEvidenceVisitor& state, TSNode call);
/// A variable declarator: parser and command bindings, destructured environment reads.
void check_variable_declarator(CliEvidenceVisitor& state, TSNode declarator);
/// The same, with the walk's visiting node already set to the declarator.
void check_declarator_parts(CliEvidenceVisitor& state, TSNode declarator);
/// A member expression: environment and argument-vector reads. Answers whether it consumed the
/// node (its children are then not walked).
bool check_member(CliEvidenceVisitor& state, TSNode member, syntax::Ancestors ancestors);
/// An identifier that is read: an environment or argv alias used as a whole.
void check_identifier_reference(CliEvidenceVisitor& state, TSNode identifier,
                                syntax::Ancestors ancestors);

/// After the main walk: the process object passed on, exported or taken apart, an environment
/// or argv alias exported, a parser object that leaves the file.
void run_parser_escape_pass(CliEvidenceVisitor& state, const TsNamedNodes& nodes);

/// In a yargs file: the flags read from the parsed arguments of a parser that may accept
/// undeclared flags, checked against the flags the file declares.
void run_parsed_args_pass(CliEvidenceVisitor& state, TSNode program);
/// A flag name as a parsed-arguments key: without leading "-", "[", "<" and trailing "]", ">",
/// ".", kebab-case turned into camelCase.
std::string normalize_flag_name(std::string_view text);

/// Whether an expression (through wrappers) refers to the module `module`: a default or
/// namespace import of it, or `require("module")`.
bool refers_to_module(const CliEvidenceVisitor& state, TSNode expression, std::string_view module);
/// Whether a call starts a process through child_process, execa or cross-spawn.
bool is_launcher(const CliEvidenceVisitor& state, const TsCall& call);

/// Whether an expression (through wrappers) is the process object.
bool is_process_object(const CliEvidenceVisitor& state, TSNode expression);
/// Whether an expression (through wrappers) is an environment object.
bool is_env_object(const CliEvidenceVisitor& state, TSNode expression);
/// The string value of a literal or a template without substitutions, through wrappers.
std::optional<std::string> string_literal_value(const CliEvidenceVisitor& state, TSNode expression);
/// The root of a builder chain: from a call on a member, and from a member, to its object.
TSNode chain_root(TSNode expression);

/// A package some reader knows but no detector reads: its caveat (or, for a parser package, its
/// detectors), once per package and file, at `line`.
void report_undetected_package(CliEvidenceVisitor& state, std::string_view package,
                               std::uint32_t line);
/// A `require("m")` at the bottom of a chain of calls and members reports its package.
void check_required_library(CliEvidenceVisitor& state, TSNode expression, std::uint32_t position);

/// Whether an expression (through wrappers) is the express module object: a default or namespace
/// import of "express", or `require("express")`.
bool is_express_module(const CliEvidenceVisitor& state, TSNode expression);

/// Settles what is left and hands back the result; consumes the state.
FactsReading finish_file_evidence(CliEvidenceVisitor&& state);

}  // namespace zelvane::obligations::ts::cli
