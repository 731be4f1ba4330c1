// The doctor's test of this program's MCP server: start `<program> mcp` the way an agent
// does, shake hands, list the tools, and turn what happened into one row.
#pragma once

#include <chrono>
#include <string_view>

#include "setup/doctor_rows.h"

namespace zelvane::setup {

/// How long the server has for both answers together.
inline constexpr std::chrono::seconds kMcpAnswerLimit{10};

/// Runs `<program> mcp`, sends initialize, the initialized notification and tools/list, and
/// waits up to `limit` for the answers with ids 1 and 2. The child is always killed and reaped
/// before the row returns: "mcp server", required, ok with the tool count or missing with what
/// went wrong.
DoctorCheck probe_mcp_server(std::string_view program,
                             std::chrono::milliseconds limit = kMcpAnswerLimit);

}  // namespace zelvane::setup
