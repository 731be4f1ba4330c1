// How a tool call reaches a command: the front door hands the server one function that runs a
// command record through the same arms as the command line, and the server takes the
// command's report as JSON from what it prints.
#pragma once

#include <functional>
#include <string_view>

#include "cli/commands.h"
#include "json/value.h"

namespace zelvane::mcp {

/// Runs `command` (named `name`, as "app record") as the command line would and returns its
/// exit code; throws the command's Error, or "`zelvane <name>` is not available in this build
/// yet" for a command this build lacks.
using CommandRunner = std::function<int(std::string_view name, const cli::Commands& command)>;

/// Runs `command` with the calling thread's standard output captured and returns its report:
/// the JSON report the command offered, else what it printed when that is one JSON value,
/// else an object with the one key `text` holding the printed text. What the command printed
/// goes to standard error unless it is the report. Throws the command's Error.
json::Value run_for_report(const CommandRunner& run, std::string_view name,
                           const cli::Commands& command);

}  // namespace zelvane::mcp
