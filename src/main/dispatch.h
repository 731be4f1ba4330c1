// The body of the worker thread "main": parse the command line and run one command's arm.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zelvane {

/// Thrown inside a run to end it early with `code` once its output is printed (help, version
/// text and usage errors of the command-line parser).
struct ExitRequest {
  int code = 0;
};

/// Whether the command named `command_name` shows the progress of long steps on standard error:
/// only when standard error is a terminal, and never for `mcp`, whose standard error is its
/// client's log and whose tool calls run side by side.
bool wants_live_progress(bool stderr_is_terminal, std::string_view command_name);

/// Parses `args` (after the program name), runs the chosen command and returns its exit code
/// (0 done, 1 a failed verdict). `program_name` names the program in help and usage lines.
/// Throws ExitRequest after help, version text or a usage error, and Error on failure; the
/// caller reports it.
int run(std::string_view program_name, std::span<const std::string> args);

}  // namespace zelvane
