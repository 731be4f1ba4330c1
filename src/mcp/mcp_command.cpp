/*
 * Runs the stdio server to completion, then returns zero as success.
 */
#include "mcp/mcp_command.h"

#include "mcp/server.h"

namespace zelvane::mcp {

int mcp_command(const cli::Mcp&, const CommandRunner& run) {
  serve_mcp_stdio(run);
  return 0;
}

}  // namespace zelvane::mcp
