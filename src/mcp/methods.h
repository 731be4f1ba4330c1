// The JSON-RPC methods of the server: one request in, its answer out (nothing for a
// notification).
#pragma once

#include <optional>
#include <string>

#include "json/value.h"
#include "mcp/command_runner.h"

namespace zelvane::mcp {

/// The answer to `request`, or none when it has no `id` (a notification, a batch, a value that
/// is not an object). A `tools/call` always answers with a tool result, never an error.
std::optional<json::Value> handle_request(const json::Value& request, const CommandRunner& run);

/// An error answer: `jsonrpc`, `id` (unchanged), `error` with `code` and `message`.
json::Value error_response(json::Value id, int code, std::string message);

/// The `tools/call` result for `params` (Error-free: every failure becomes a tool error).
json::Value call_tool_result(const json::Value& params, const CommandRunner& run);

}  // namespace zelvane::mcp
