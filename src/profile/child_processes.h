// Where the repository's code starts child processes: the `child_processes` rows of a profile
// report, each pointing at the call that starts the process and, when the source shows it
// plainly, the program it runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/language.h"
#include "profile/report.h"
#include "profile/stats.h"
#include "syntax/syntax.h"

namespace zelvane::profile {

/// One call in a source file that starts a child process.
struct ChildCall {
  std::vector<uint32_t> scopes;        // lines of the enclosing definitions, outermost first
  std::optional<std::string> command;  // the program it runs, when the source shows it
  std::optional<uint32_t> def_line;    // the definition the call is attributed to
  uint32_t line = 0;                   // the call's own line

  bool operator==(const ChildCall&) const = default;
};

/// One row per function of `table` whose child-process time is at least 1 % of `total_ms`, in
/// table order; none when `total_ms` is 0 or less. Each row points at the function's call that
/// starts the process (its line and command) when the scan of its file finds one, else at the
/// function's own line without a command. Never fails.
std::vector<ChildProcess> child_process_rows(const FunctionTable& table, double total_ms,
                                             const std::filesystem::path& root, Language language);

/// The calls that start child processes in the repository file `path` (relative, plain names
/// only), in source order. Python and TypeScript/JavaScript files are scanned; an unsafe path, an
/// unreadable file, a failed parse or any other language gives none. Never fails.
std::vector<ChildCall> scan_child_calls(const std::filesystem::path& root, Language language,
                                        std::string_view path);

/// The call among `calls` that belongs to the function `name` defined at `line`: its line and
/// command. Nothing when the function has no call, or has several that do not all run one and
/// the same known program.
std::optional<std::pair<uint32_t, std::optional<std::string>>> pick_child_call(
    const std::vector<ChildCall>& calls, std::string_view name, uint32_t line);

/// The program a shell command line starts: its first word after any NAME=value assignments;
/// nothing when that word holds shell syntax or control characters, when an assignment is
/// quoted, or when `interpolated` text may go on to extend the word.
std::optional<std::string> shell_program_word(std::string_view text, bool interpolated);

/// A program given with its arguments, as named: the text unchanged unless it is blank or holds
/// "`", "|" or control characters, which give nothing.
std::optional<std::string> plain_program_name(std::string_view text);

}  // namespace zelvane::profile
