// The TS/JS code the readers cannot follow statically because it is a string: code run by
// `eval`, `Function`, the `vm` module or a `Worker` with `eval` (a caveat for the environment,
// command, flag and route families), and shell command strings handed to a process launcher
// (`child_process`, `execa`, `cross-spawn`, `shelljs`, the `$` tags of zx, bun and execa), whose
// expanded environment variables are listed, with caveats where the command or its shell use
// cannot be settled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "languages/ts/obligations/declarations.h"
#include "languages/ts/obligations/imports.h"
#include "languages/ts/obligations/named_nodes.h"
#include "languages/ts/obligations/shared_helpers.h"
#include "obligations/facts.h"
#include "syntax/syntax.h"

namespace zelvane::obligations::ts {

/// What a callee launches.
enum class LaunchKind : std::uint8_t { Shell, ShellByOption, NotLauncher };

/// The character that stands for a part of a command whose text is not known.
inline constexpr char kUnknownPart = '\x01';

inline constexpr std::string_view kEvalCaveat =
    "code is evaluated from a string, so the environment variables, arguments and routes it reads "
    "or declares cannot be listed";
inline constexpr std::string_view kMaybeShellCaveat =
    "a command that names environment variables may run through a shell (its options are not "
    "literal), so what it reads cannot be listed";
inline constexpr std::string_view kIndirectCaveat =
    "a shell command expands a variable whose name is itself a variable (${!name})";
inline constexpr std::string_view kRuntimeCommandCaveat =
    "a shell command is built at runtime, so the environment variables it expands cannot be listed";

/// The pre-pass results the visitor reads.
struct StringCodeInputs {
  std::string_view source;
  const LineStarts* line_starts = nullptr;
  const std::vector<TsImportRecord>* imports = nullptr;
  const DeclaredNames* declared = nullptr;
  const BoundAliases* aliases = nullptr;
};

/// What the visitor appends: environment reads (`kFactEnv`) and caveats.
struct StringCodeFindings {
  std::vector<Fact> found;
  std::vector<FamilyNote> caveats;
};

/// Names bound to a launcher in the file.
using LauncherAliases = std::unordered_map<std::string, LaunchKind>;

/// The kind of a launcher function imported as `name` (none: the whole module) from `package`.
LaunchKind launch_kind_of_import(std::string_view package, const std::optional<std::string>& name);

/// What the callee expression launches.
LaunchKind classify_launcher(const StringCodeInputs& inputs, const LauncherAliases& aliases,
                             TSNode callee);

/// The static text of a command expression; parts not known are `kUnknownPart` and set the
/// dynamic flag. Deeper than 256 levels is unknown.
std::pair<std::string, bool> command_text(const StringCodeInputs& inputs, TSNode expression,
                                          int depth = 0);

/// Whether a template tag runs its template as a shell command.
bool is_shell_template_tag(const StringCodeInputs& inputs, TSNode tag);

/// The environment variables a shell command expands.
struct ShellEnvNames {
  std::vector<std::string> names;  // distinct, in order of first appearance
  bool indirect = false;           // uses `${!name}`
};
ShellEnvNames shell_env_names(std::string_view text);

/// Records the variables a shell command expands, and its caveats, at the line of `offset`.
void record_shell_env_reads(const StringCodeInputs& inputs, StringCodeFindings& findings,
                            std::string_view text, bool dynamic, std::uint32_t offset);

/// The alias passes and the main pass over the program.
void scan_string_code(const StringCodeInputs& inputs, TSNode program, StringCodeFindings& findings);
void scan_string_code(const StringCodeInputs& inputs, const TsNamedNodes& nodes,
                      StringCodeFindings& findings);

}  // namespace zelvane::obligations::ts
