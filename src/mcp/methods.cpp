/*
 * Turns one parsed JSON-RPC request into its answer. `handle_request` drops a request without an
 * `id`, hands the method name and `params` to `run_method`, and wraps the outcome: a `MethodError`
 * becomes an `error` member, a plain value becomes `result`. Lookups go through helpers that turn
 * absent members into null and mistyped texts into empty ones, so bad input reaches a method as an
 * ordinary value. Tool failures are kept apart from protocol errors: they come back as results.
 */
#include "mcp/methods.h"

#include <exception>
#include <utility>
#include <vector>

#include "base/error.h"
#include "mcp/call_frame.h"
#include "mcp/catalogue.h"
#include "mcp/resources.h"
#include "mcp/skills.h"
#include "mcp/tool_results.h"
#include "mcp_prompts/prompts.h"

namespace zelvane::mcp {
namespace {

constexpr std::string_view kInstructions =
    "Rewrite TypeScript/JavaScript, Python, C, Go, Ruby, Java, Kotlin, PHP, C#, PowerShell or "
    "Swift apps in Rust, one verified piece at a time. Loop per unit: analyze -> bridge -> "
    "record -> (port src/port.rs) -> build -> diff -> shadow (skip for PHP, C#, PowerShell, and "
    "Swift) -> gate. Never mark a port done before gate passes. Read rust/RULES.md (`rules`) "
    "before porting; when the user corrects behavior, add it with `rules`.";

// Outlives each call, so `member` can return a reference to it when a key is missing.
const json::Value kNull;

const json::Value& member(const json::Value& value, std::string_view key) {
  const json::Value* found = value.find(key);
  return found != nullptr ? *found : kNull;
}

// A number, say `5`, gives the same empty text as a missing key, so callers can't tell the two
// apart.
std::string string_member(const json::Value& value, std::string_view key) {
  const json::Value& found = member(value, key);
  return found.is_string() ? found.as_string() : std::string();
}

json::Value initialize_result(const json::Value& params) {
  // A known version is echoed; anything else, such as `2024-01-01` or a missing member, is
  // answered with `2025-06-18`, leaving the client to decide whether to go on.
  std::string version = string_member(params, "protocolVersion");
  if (version != "2025-06-18" && version != "2025-03-26" && version != "2024-11-05")
    version = "2025-06-18";
  return json::Object{
      {"protocolVersion", std::move(version)},
      {"capabilities",
       json::Object{
           {"tools", json::Object{}},
           {"prompts", json::Object{}},
           {"resources", json::Object{}},
           {"extensions", json::Object{{"io.modelcontextprotocol/skills", json::Object{}}}},
       }},
      {"serverInfo", json::Object{{"name", "zelvane"}, {"version", "5.1.1"}}},
      {"instructions", kInstructions},
  };
}

std::vector<mcp_prompts::PromptDocument> prompt_documents() {
  std::vector<mcp_prompts::PromptDocument> out;
  for (const SkillFile& file : skill_files())
    out.push_back({file.path, file.text});
  return out;
}

MethodOutcome get_prompt(const json::Value& params) {
  const std::vector<mcp_prompts::PromptDocument> documents = prompt_documents();
  // The variant's text alternative is the failure message, sent as invalid params (-32602); a
  // missing `name` goes in as empty text.
  std::variant<json::Value, std::string> prompt = mcp_prompts::get_prompt(
      string_member(params, "name"), member(params, "arguments"), documents);
  if (auto* message = std::get_if<std::string>(&prompt))
    return MethodError{-32602, std::move(*message)};
  return std::move(std::get<json::Value>(prompt));
}

// Names are compared exactly, case included; one that matches nothing ends as -32601, method not
// found.
MethodOutcome run_method(std::string_view method, const json::Value& params,
                         const CommandRunner& run) {
  if (method == "ping") return json::Value(json::Object{});
  if (method == "initialize") return initialize_result(params);
  if (method == "tools/list") return json::Value(json::Object{{"tools", tools_list()}});
  if (method == "tools/call") return call_tool_result(params, run);
  if (method == "prompts/list") return mcp_prompts::list_prompts(prompt_documents());
  if (method == "prompts/get") return get_prompt(params);
  if (method == "resources/list") return list_resources();
  if (method == "resources/read") return read_resource(params);
  if (method == "skills/list") return list_skills();
  if (method == "skills/get") return get_skill(params);
  return MethodError{-32601, fmt::format("unknown method `{}`", method)};
}

}  // namespace

json::Value error_response(json::Value id, int code, std::string message) {
  return json::Object{
      {"jsonrpc", "2.0"},
      {"id", std::move(id)},
      {"error", json::Object{{"code", code}, {"message", std::move(message)}}},
  };
}

json::Value call_tool_result(const json::Value& params, const CommandRunner& run) {
  const std::string name = string_member(params, "name");
  const json::Value& arguments = member(params, "arguments");
  // Building the success result sits inside the `try` too, so an `Error` from `tool_success` also
  // becomes a failed call.
  try {
    return tool_success(name, call_tool(name, arguments, run));
  } catch (const Error& error) {
    return tool_failure(error.render(), arguments);
  } catch (const std::exception& error) {
    // A fault of the program, not of the call: reported as a failed call, never lost.
    return tool_failure(fmt::format("internal failure: {}", error.what()), arguments);
  }
}

std::optional<json::Value> handle_request(const json::Value& request, const CommandRunner& run) {
  const json::Value* id = request.find("id");
  // Tested before the method runs, so a notification has no effect here, not even an error for an
  // unknown method.
  if (id == nullptr) return std::nullopt;
  // A `method` that is not a string becomes empty text and is answered with "unknown method ``".
  const std::string method = string_member(request, "method");
  MethodOutcome outcome = run_method(method, member(request, "params"), run);
  if (auto* error = std::get_if<MethodError>(&outcome))
    return error_response(*id, error->code, std::move(error->message));
  return json::Value(json::Object{
      {"jsonrpc", "2.0"},
      {"id", *id},
      {"result", std::move(std::get<json::Value>(outcome))},
  });
}

}  // namespace zelvane::mcp
