// The arms of analyze, bridge, refresh, profile and go.
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "json/write.h"
#include "mcp/arms.h"
#include "mcp/call_frame.h"

namespace zelvane::mcp::arms {
namespace {

// `kind` of bridge: "napi" or "wasm".
std::optional<TsBindingKind> binding_kind_arg(const Args& args) {
  const json::Value* value = argument(args, "kind");
  if (value == nullptr) return std::nullopt;
  // The match is exact and case-sensitive. `"NAPI"` and the number 1 both fall through to the
  // refusal, which shows the value as it was sent.
  if (value->is_string() && value->as_string() == "napi") return TsBindingKind::Napi;
  if (value->is_string() && value->as_string() == "wasm") return TsBindingKind::Wasm;
  bail("`kind` must be \"napi\" or \"wasm\", not {}", json::to_string(*value));
}

// A workload's command line, which must hold at least one word.
std::vector<std::string> command_arg(const Args& args) {
  std::vector<std::string> command = string_list_arg_or_empty(args, "command");
  // An absent list and `[]` are both reported as missing. A list of the wrong type has already
  // been refused by the reader with its own message.
  if (command.empty()) throw missing_arg_error("command");
  return command;
}

}  // namespace

json::Value analyze(const Args& args, const CommandRunner& run) {
  cli::Analyze command;
  command.root = required_path_arg(args, "root");
  command.lang = language_arg(args);
  command.whole_app = bool_arg(args, "whole_app").value_or(false);
  command.json = true;
  return run_for_report(run, "analyze", command);
}

// Sets no `json` flag, as in `refresh`. An absent `kind` or `end_state` stays none for the command
// to settle, whereas an absent `allocator` has already become a fixed choice in its reader.
json::Value bridge(const Args& args, const CommandRunner& run) {
  cli::Bridge command;
  command.kind = binding_kind_arg(args);
  command.root = required_path_arg(args, "root");
  command.allocator = allocator_arg(args);
  command.end_state = end_state_arg(args);
  command.force = bool_arg(args, "force").value_or(false);
  // Required like `root`, although it is passed on as text and not as a path.
  command.unit = unit_arg(args);
  command.out = optional_path_arg(args, "out");
  command.name = optional_string_arg(args, "name");
  command.keep = string_list_arg_or_empty(args, "keep");
  command.batch = string_list_arg_or_empty(args, "batch");
  command.as_json = string_list_arg_or_empty(args, "as_json");
  return run_for_report(run, "bridge", command);
}

json::Value refresh(const Args& args, const CommandRunner& run) {
  cli::Refresh command;
  command.batch = string_list_arg_or_empty(args, "batch");
  command.crate_dir = required_path_arg(args, "crate");
  return run_for_report(run, "refresh", command);
}

json::Value profile(const Args& args, const CommandRunner& run) {
  cli::Profile command;
  // Read first, so a call lacking both `command` and `root` is told about `command`. The same
  // order holds in `go`.
  command.command = command_arg(args);
  command.lang = language_arg(args);
  command.root = required_path_arg(args, "root");
  command.json = true;
  return run_for_report(run, "profile", command);
}

json::Value go(const Args& args, const CommandRunner& run) {
  cli::Go command;
  command.command = command_arg(args);
  command.lang = language_arg(args);
  command.root = required_path_arg(args, "root");
  command.count = non_negative_int_arg(args, "count").value_or(200);
  // Stays none when absent, between two counts that get defaults of 200 and 20.
  command.rounds = non_negative_int_arg(args, "rounds");
  command.min_cases = non_negative_int_arg(args, "min_cases").value_or(20);
  std::optional<std::string> agent = optional_string_arg(args, "agent");
  // Trimming serves the test alone: `"  "` counts as no agent, while `" x "` is stored with its
  // spaces. For a blank text the field keeps its initial value.
  if (agent && !trim(*agent).empty()) command.agent = std::move(agent);
  command.function = optional_string_arg(args, "function");
  command.json = true;
  return run_for_report(run, "go", command);
}

}  // namespace zelvane::mcp::arms
