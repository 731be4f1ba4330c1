// The frame of one tool call: the tool names, the readers that take each argument out of the
// call's `arguments` with the refusals the agent sees, and `call_tool`, which runs a tool's arm.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/value_enums.h"
#include "json/value.h"
#include "mcp/command_runner.h"
#include "model/language.h"

namespace zelvane::mcp {

/// The names of the tools, in catalogue order.
std::span<const std::string_view> tool_names();

/// Runs the tool `name` with `arguments` (any JSON value; an argument whose value is null
/// counts as absent) and returns its report. Throws "unknown tool `{}`" for a name that is no
/// tool, the readers' refusals, and the command's Error unchanged.
json::Value call_tool(std::string_view name, const json::Value& arguments,
                      const CommandRunner& run);

// The argument readers. Each reads one key of `arguments` and throws its refusal; none means
// the argument is absent (missing, null, or `arguments` is not an object).

/// The value under `key`, or nullptr when it is absent.
const json::Value* argument(const json::Value& arguments, std::string_view key);
/// "missing `{}`".
Error missing_arg_error(std::string_view key);
std::filesystem::path required_path_arg(const json::Value& arguments, std::string_view key);
std::string unit_arg(const json::Value& arguments);
std::optional<std::filesystem::path> optional_path_arg(const json::Value& arguments,
                                                       std::string_view key);
std::optional<std::string> optional_string_arg(const json::Value& arguments, std::string_view key);
std::optional<std::vector<std::string>> string_list_arg(const json::Value& arguments,
                                                        std::string_view key);
std::vector<std::string> string_list_arg_or_empty(const json::Value& arguments,
                                                  std::string_view key);
std::optional<bool> bool_arg(const json::Value& arguments, std::string_view key);
std::optional<uint64_t> non_negative_int_arg(const json::Value& arguments, std::string_view key);
std::optional<double> number_arg(const json::Value& arguments, std::string_view key);
std::optional<uint16_t> port_arg(const json::Value& arguments, std::string_view key = "port");
std::optional<uint64_t> timeout_arg(const json::Value& arguments);
TargetProfile profile_arg(const json::Value& arguments);
Allocator allocator_arg(const json::Value& arguments);
std::optional<EndState> end_state_arg(const json::Value& arguments);
std::optional<CaseSelection> keep_arg(const json::Value& arguments);
std::optional<Language> language_arg(const json::Value& arguments);
/// The `lang` list of `selftest`; absent gives the empty list.
std::vector<Language> language_list_arg(const json::Value& arguments);

/// A path as a JSON string; throws "path contains invalid UTF-8 characters".
json::Value path_to_json_string(const std::filesystem::path& path);
/// A text as a JSON string, none as null.
json::Value optional_string_to_json(const std::optional<std::string>& text);

}  // namespace zelvane::mcp
