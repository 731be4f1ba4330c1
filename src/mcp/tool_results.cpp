/*
 * Builds the JSON result of a tool call, for success and for failure. On success the tool's value
 * is judged by `tool_verdict`, and the verdict is written into the value before it is rendered, so
 * the text and the structured content agree. On failure the message is matched against a table of
 * phrases that supplies a code, a retry flag and a next step, with the path filled in from the
 * call's arguments. Classification rests on message wording alone, so rewording an error elsewhere
 * can change its code.
 */
#include "mcp/tool_results.h"

#include <array>
#include <filesystem>
#include <utility>

#include "base/text.h"
#include "harness/common/protocol.h"
#include "json/write.h"

namespace zelvane::mcp {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool one_line(std::string_view text) {
  return !contains(text, "\n");
}

// Accepts a message such as "`jobs` must be at least 1". The single-line condition keeps longer
// output that happens to begin this way from being taken for an argument error.
bool is_invalid_argument_message(std::string_view text) {
  return text.starts_with('`') && contains(text, "` must be ") && one_line(text);
}

bool is_obligations_open_message(std::string_view text) {
  if (contains(text, "--check` lists them all")) return true;
  for (const std::string_view line : split_on(text, '\n'))
    if (line.starts_with("the obligations could not be checked: ")) return true;
  return false;
}

bool is_timed_out_message(std::string_view text) {
  return contains(text, "still running after");
}

// Narrower than `is_not_recorded_message`, which also accepts some of these messages, so its row
// has to come first in the table.
bool is_app_not_recorded_message(std::string_view text) {
  return (contains(text, "no recorded cases") || contains(text, "no cases in")) &&
         contains(text, "app record` first");
}

bool is_not_recorded_message(std::string_view text) {
  return contains(text, "no recorded cases");
}

bool is_stale_recording_message(std::string_view text) {
  return contains(text, "changed since it was recorded");
}

bool is_stale_build_message(std::string_view text) {
  return contains(text, "is older than the crate's sources");
}

bool is_missing_tool_message(std::string_view text) {
  return contains(text, "` not found") && contains(text, "`zelvane doctor`");
}

bool is_build_failed_message(std::string_view text) {
  return contains(text, "cargo build") && contains(text, "failed");
}

// The ": " exclusion leaves out messages that go on to give a detail: "missing `crate`" matches,
// "missing `crate`: not a folder" does not.
bool is_missing_argument_message(std::string_view text) {
  return text.starts_with("missing `") && one_line(text) && !contains(text, ": ");
}

bool is_unknown_tool_message(std::string_view text) {
  return text.starts_with("unknown tool `");
}

// The first row that accepts the message wins, so order matters where phrases overlap. Two codes
// appear twice because different wordings lead to them, with different next steps for
// `NoRecording`. A `{path}` is replaced when the failure is built, and `std::nullopt` becomes a
// null `next`.
constexpr std::array<ToolErrorClass, 11> kToolErrorClasses = {{
    {ToolErrorCode::InvalidArguments, is_invalid_argument_message, std::nullopt, false},
    {ToolErrorCode::ObligationsOpen, is_obligations_open_message,
     "zelvane obligations {path} --check", false},
    {ToolErrorCode::TimedOut, is_timed_out_message,
     "retry; if it times out again, restart the MCP server with ZELVANE_COMMAND_TIMEOUT set "
     "higher",
     true},
    {ToolErrorCode::NoRecording, is_app_not_recorded_message,
     "zelvane app record {path} -- <command that runs the original>", false},
    {ToolErrorCode::NoRecording, is_not_recorded_message, "zelvane record {path}", false},
    {ToolErrorCode::StaleRecording, is_stale_recording_message, "zelvane record {path}", false},
    {ToolErrorCode::StaleBuild, is_stale_build_message, "zelvane build {path}", false},
    {ToolErrorCode::MissingTool, is_missing_tool_message, "zelvane doctor", false},
    {ToolErrorCode::BuildFailed, is_build_failed_message,
     "fix the compiler errors in the message, then zelvane build {path}", false},
    {ToolErrorCode::InvalidArguments, is_missing_argument_message, std::nullopt, false},
    {ToolErrorCode::UnknownTool, is_unknown_tool_message, "call tools/list for the tool names",
     false},
}};

// The path the call named, quoted for a shell, or "<crate>".
std::string next_step_path(const json::Value& arguments) {
  // The first of these keys that holds a string wins; a key with another type is passed over.
  for (const std::string_view key : {"crate", "repo", "root"}) {
    const json::Value* value = arguments.find(key);
    if (value != nullptr && value->is_string())
      return harness::shell_quote_path(std::filesystem::path(value->as_string()));
  }
  return "<crate>";
}

// A missing value, a non-integer and zero all give false, so an absent failure counter reads as no
// failures.
bool is_positive_integer(const json::Value* value) {
  if (value == nullptr || !value->is_integer()) return false;
  return value->is_u64() ? value->as_u64() > 0 : false;
}

bool is_string_equal_to_any(const json::Value* value,
                            std::initializer_list<std::string_view> words) {
  if (value == nullptr || !value->is_string()) return false;
  for (const std::string_view word : words)
    if (value->as_string() == word) return true;
  return false;
}

// A missing or non-boolean value matches neither `true` nor `false`. The verdicts therefore fail
// on an explicit flag and pass when the flag is absent.
bool is_bool(const json::Value* value, bool want) {
  return value != nullptr && value->is_bool() && value->as_bool() == want;
}

bool is_non_empty_array(const json::Value* value) {
  return value != nullptr && value->is_array() && !value->as_array().empty();
}

json::Value text_content(std::string text) {
  return json::Array{json::Object{{"type", "text"}, {"text", std::move(text)}}};
}

}  // namespace

// These strings are what clients receive as `code`, so changing one changes the output. The return
// after the switch covers a value outside the enumerators.
std::string_view tool_error_code_name(ToolErrorCode code) {
  switch (code) {
    case ToolErrorCode::InvalidArguments:
      return "invalid_arguments";
    case ToolErrorCode::ObligationsOpen:
      return "obligations_open";
    case ToolErrorCode::TimedOut:
      return "timed_out";
    case ToolErrorCode::NoRecording:
      return "no_recording";
    case ToolErrorCode::StaleRecording:
      return "stale_recording";
    case ToolErrorCode::StaleBuild:
      return "stale_build";
    case ToolErrorCode::MissingTool:
      return "missing_tool";
    case ToolErrorCode::BuildFailed:
      return "build_failed";
    case ToolErrorCode::UnknownTool:
      return "unknown_tool";
    case ToolErrorCode::Failed:
      return "failed";
  }
  return "failed";
}

// The pointer refers to the constant table, so it stays valid and must not be freed. Null means no
// row matched, which is reported as `failed`.
const ToolErrorClass* classify_tool_error(std::string_view text) {
  for (const ToolErrorClass& row : kToolErrorClasses)
    if (row.accepts(text)) return &row;
  return nullptr;
}

// One bad batch is enough: either an `error` string or a positive `failed` or `rank_failed` count.
// Anything but an array counts as no failure.
bool any_batch_failed(const json::Value& batches) {
  if (!batches.is_array()) return false;
  for (const json::Value& batch : batches.as_array()) {
    const json::Value* error = batch.find("error");
    if (error != nullptr && error->is_string()) return true;
    if (is_positive_integer(batch.find("failed")) || is_positive_integer(batch.find("rank_failed")))
      return true;
  }
  return false;
}

// No verdict is given for a value that is not an object or for a tool not handled here. For the
// tools handled, `pass` is what remains when no sign of failure is found; for `go`, an unlisted or
// missing stage also passes.
std::optional<std::string_view> tool_verdict(std::string_view tool, const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  if (tool == "go") {
    const json::Value* stage = value.find("stage");
    if (is_string_equal_to_any(stage, {"thin", "slower", "mismatch", "gate_failed"})) return "fail";
    if (is_string_equal_to_any(stage, {"waiting_for_port"})) return "pending";
    return "pass";
  }
  if (tool == "gate") return is_bool(value.find("passed"), false) ? "fail" : "pass";
  if (tool == "diff") {
    if (is_positive_integer(value.find("failed"))) return "fail";
    if (const json::Value* batches = value.find("batches");
        batches != nullptr && any_batch_failed(*batches))
      return "fail";
    // The recording's problems fail a `diff` even when no case and no batch failed.
    const json::Value* recording = value.find("recording");
    if (recording != nullptr && is_non_empty_array(recording->find("problems"))) return "fail";
    return "pass";
  }
  if (tool == "app_lift") return is_bool(value.find("lifted"), false) ? "fail" : "pass";
  if (tool == "app_drift") return is_bool(value.find("drifted"), true) ? "fail" : "pass";
  if (tool == "app_replay") return is_non_empty_array(value.find("failures")) ? "fail" : "pass";
  return std::nullopt;
}

json::Value tool_success(std::string_view tool, json::Value value) {
  const std::optional<std::string_view> verdict = tool_verdict(tool, value);
  // An absent verdict compares unequal to "fail", so tools without one are reported as successful.
  // "pending" is not an error either.
  const bool failed = verdict == "fail";
  // A verdict exists only for objects, which is what allows `as_object` here. For `gate`,
  // `{"passed": false}` gains `"verdict": "fail"` and `"ok": false`, and existing fields of those
  // names are overwritten.
  if (verdict) {
    value.as_object().insert_or_assign("verdict", std::string(*verdict));
    value.as_object().insert_or_assign("ok", !failed);
  }
  // Rendered after the verdict is added and before `value` is moved into the result below.
  std::string text = json::to_pretty_string(value);
  return json::Object{
      {"content", text_content(std::move(text))},
      {"structuredContent", std::move(value)},
      {"isError", failed},
  };
}

json::Value tool_failure(std::string_view text, const json::Value& arguments) {
  const ToolErrorClass* row = classify_tool_error(text);
  json::Value next = nullptr;
  if (row != nullptr && row->next) {
    std::string step(*row->next);
    // The 6 is the length of `{path}`. Without a path in the arguments, "zelvane build {path}"
    // becomes "zelvane build <crate>". One replacement is enough, as no row holds the placeholder
    // twice.
    if (const size_t at = step.find("{path}"); at != std::string::npos)
      step.replace(at, 6, next_step_path(arguments));
    next = std::move(step);
  }
  // With no matching row the answer is code `failed`, not retryable and a null `next`; the message
  // is passed on in full either way.
  json::Object error{
      {"code", tool_error_code_name(row != nullptr ? row->code : ToolErrorCode::Failed)},
      {"message", text},
      {"retryable", row != nullptr && row->retryable},
      {"next", std::move(next)},
  };
  return json::Object{
      {"content", text_content(std::string(text))},
      {"structuredContent", std::move(error)},
      {"isError", true},
  };
}

}  // namespace zelvane::mcp
