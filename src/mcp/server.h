// The MCP server over standard input and output: one JSON value per line each way, a reading
// thread that answers every request but `tools/call`, one thread per tool call, and one
// writer that alone writes the protocol's output.
#pragma once

#include "mcp/command_runner.h"

namespace zelvane::mcp {

/// Serves the protocol on standard input and output until input ends, then waits for the
/// running calls (a cancelled one at most 5 seconds more) and the writer. While it serves,
/// standard output belongs to the protocol: what commands and child programs print goes to
/// standard error, and children read an empty standard input. Throws the writer's error
/// when standard output failed, and the read error when standard input did (running calls
/// are cancelled first).
void serve_mcp_stdio(const CommandRunner& run);

/// The same on the descriptors `in_fd` and `out_fd`, which it neither closes nor redirects.
void serve_mcp(int in_fd, int out_fd, const CommandRunner& run);

}  // namespace zelvane::mcp
