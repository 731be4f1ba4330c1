// Running the database reset and dump command lines of a recording through the system shell,
// with the script files they name made usable from any working folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "process/process.h"

namespace zelvane::sinks {

/// One token of a shell command line.
struct ShellToken {
  std::string text;       // what the token stands for: quotes removed, escapes resolved
  std::size_t start = 0;  // byte span in the command line, quotes and backslashes included
  std::size_t end = 0;
  bool is_operator = false;  // a run of "<" and ">", or "<<-"

  bool operator==(const ShellToken&) const = default;
};

/// The words and redirection operators of a POSIX shell command line. Separators (blanks, "&",
/// ";", "|", "(", ")"), comments and the bodies of here-documents yield no tokens. Never fails:
/// an unclosed quote ends with the line.
std::vector<ShellToken> shell_tokens(std::string_view command);

/// `command` with every word that names an existing script under `script_base` by a relative
/// path (extensions bash, mjs, cjs, php, ps1, bat, cmd, sql, py, sh, js, ts, rb, pl in any case)
/// replaced by that file's path, single-quoted. The target of an output redirection and a
/// here-document's delimiter are left alone; everything else is copied unchanged.
std::string absolute_script_paths(std::string_view command,
                                  const std::filesystem::path& script_base);

/// Runs `command` (after `absolute_script_paths`) as `/bin/sh -c <command>` in
/// `working_folder` with `env` added to the environment and no standard input, within 60
/// seconds (ZELVANE_COMMAND_TIMEOUT widens it). A non-zero exit is returned, not raised. Throws
/// the process layer's errors (not started, cancelled, timed out).
process::CapturedOutput run_shell_command(
    std::string_view command, const std::filesystem::path& working_folder,
    const std::filesystem::path& script_base,
    const std::vector<std::pair<std::string, std::string>>& env);

/// The first line of an effects text that is at least 15 bytes long and starts with
/// "(db dump failed", or none.
std::optional<std::string> db_dump_failure_line(std::string_view effects);

}  // namespace zelvane::sinks
