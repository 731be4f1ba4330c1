// The worker of one tool call: it runs the call on its own thread with the call's cancel
// token installed, reports progress when the client asked for it, and sends the answer unless
// the call was cancelled.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "mcp/channels.h"
#include "mcp/command_runner.h"
#include "process/cancel.h"

namespace zelvane::mcp {

/// `params._meta.progressToken` when it is a string or an integer; none otherwise.
std::optional<json::Value> progress_token_of(const json::Value& request);

/// A `notifications/progress` message: `progress` of 1, with `message`.
json::Value progress_notification(const json::Value& token, int progress, std::string message);

/// The body of a worker thread: runs the `tools/call` in `request` and queues its progress and
/// answer, then leaves `calls`. Any failure, even a fault of the program, still answers (a
/// tool error "failed") and leaves `calls`; nothing is sent for a cancelled call.
void run_call_worker(const json::Value& request, OutgoingQueue& queue, InFlightCalls& calls,
                     const std::string& key, const std::shared_ptr<process::CancelToken>& token,
                     const CommandRunner& run);

}  // namespace zelvane::mcp
