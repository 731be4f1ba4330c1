// The result of a tool call as the agent sees it: the report, with a verdict for the tools
// whose report carries one, or an error with a stable code, a retry flag and the next step.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace zelvane::mcp {

/// The code of a failed tool call.
enum class ToolErrorCode {
  InvalidArguments,
  ObligationsOpen,
  TimedOut,
  NoRecording,
  StaleRecording,
  StaleBuild,
  MissingTool,
  BuildFailed,
  UnknownTool,
  Failed,
};

/// The code as the agent sees it: "invalid_arguments", "obligations_open", ...
std::string_view tool_error_code_name(ToolErrorCode code);

/// One row of the ordered table that classifies error texts.
struct ToolErrorClass {
  ToolErrorCode code;
  bool (*accepts)(std::string_view text);
  std::optional<std::string_view> next;  // "{path}" stands for the call's path
  bool retryable;
};

/// The class of `text`: the first row that accepts it, or none for "failed".
const ToolErrorClass* classify_tool_error(std::string_view text);

/// "pass", "pending" or "fail" for the six tools whose report carries a verdict; none for
/// every other tool and for a value that is not an object.
std::optional<std::string_view> tool_verdict(std::string_view tool, const json::Value& value);

/// True when a batch class of a diff failed its check or could not run.
bool any_batch_failed(const json::Value& batches);

/// The tool result of a call that yielded `value`.
json::Value tool_success(std::string_view tool, json::Value value);

/// The tool result of a call that failed with `text` (the message and its causes joined by
/// ": "); `arguments` give the path that the next step names.
json::Value tool_failure(std::string_view text, const json::Value& arguments);

}  // namespace zelvane::mcp
