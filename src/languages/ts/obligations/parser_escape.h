// The walk that finds the objects the command-line and environment reader follows leaving a
// TS/JS file, or being taken apart where the reader cannot follow them: the process object, an
// environment object, `process.argv` and a command-line parser object. Each such place becomes a
// caveat (or a note on the argument vector) for the families it makes incomplete.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "languages/ts/obligations/declarations.h"
#include "languages/ts/obligations/expression.h"
#include "languages/ts/obligations/named_nodes.h"
#include "languages/ts/obligations/shared_helpers.h"
#include "obligations/facts.h"
#include "syntax/syntax.h"

namespace zelvane::obligations::ts {

inline constexpr std::string_view kParserEscapeText =
    "the parser object leaves this file (exported, passed on, stored or returned), so where its "
    "commands and flags attach is decided elsewhere";
inline constexpr std::string_view kProcessEscapeText =
    "the process object is passed on, exported or taken apart, so the environment variables and "
    "arguments read through it cannot be listed";
inline constexpr std::string_view kEnvExportText =
    "the environment object is exported, so the variables read through it elsewhere cannot be "
    "listed";
inline constexpr std::string_view kArgvExportText = "process.argv is exported";

/// What the walk reads of the file's reader state; the three questions about parser objects and
/// environment objects are the reader's own.
struct ParserEscapeInputs {
  std::string_view source;
  const LineStarts* line_starts = nullptr;
  const TsNameSet* process_names = nullptr;
  const TsNameSet* env_names = nullptr;
  const TsNameSet* argv_names = nullptr;
  const DeclaredNames* declared = nullptr;
  bool commander_imported = false;
  std::function<bool(std::string_view name)> is_parser_name;
  std::function<bool(TSNode call)> is_parser_call;
  std::function<bool(TSNode expression)> is_env_object_expression;
};

/// What the walk appends.
struct ParserEscapeFindings {
  std::vector<FamilyNote> caveats;
  std::vector<std::pair<std::uint32_t, std::string>> argv_notes;
};

/// Walks every node below the program of `nodes` and appends what escapes.
void run_parser_escape_visitor(const ParserEscapeInputs& inputs, const TsNamedNodes& nodes,
                               ParserEscapeFindings& findings);

}  // namespace zelvane::obligations::ts
