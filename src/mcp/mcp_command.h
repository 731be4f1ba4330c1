// The `mcp` command: the MCP server on standard input and output.
#pragma once

#include "cli/commands.h"
#include "mcp/command_runner.h"

namespace zelvane::mcp {

/// Runs `zelvane mcp`: serves tool calls through `run`, the command line's own arms, until
/// standard input ends; returns 0. Throws the server's errors.
int mcp_command(const cli::Mcp& command, const CommandRunner& run);

}  // namespace zelvane::mcp
