// The arms of the whole-application loop: app record, replay, drift, front door, wire, lift.
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "mcp/arms.h"
#include "mcp/call_frame.h"
#include "tolerance/tolerance.h"

namespace zelvane::mcp::arms {
namespace {

// Matched byte for byte, trailing space included. If the blocker's wording and this constant drift
// apart, lift_result_or_refusal hands back the plain report where it would have refused.
constexpr std::string_view kObligationsUnchecked = "the obligations could not be checked: ";

// The first phrase counts only at the very start of a blocker, the second anywhere in it, so "x:
// the obligations could not be checked: y" is not marked by the first test.
bool marks_obligations(std::string_view blocker) {
  return blocker.starts_with(kObligationsUnchecked) ||
         blocker.find("--check` lists them all") != std::string_view::npos;
}

}  // namespace

json::Value app_record(const Args& args, const CommandRunner& run) {
  cli::app::Record command;
  command.repo = required_path_arg(args, "repo");
  command.timeout = timeout_arg(args);
  command.inputs = optional_path_arg(args, "inputs");
  command.effect_response = string_list_arg_or_empty(args, "effect_response");
  command.db_reset = optional_string_arg(args, "db_reset");
  command.db_dump = optional_string_arg(args, "db_dump");
  command.name = optional_string_arg(args, "name");
  command.ready = optional_string_arg(args, "ready");
  command.effects = string_list_arg_or_empty(args, "effects");
  command.effect_env = string_list_arg_or_empty(args, "effect_env");
  // An empty list is not the same as none: [] sets no_args, while an optional without a value
  // leaves both fields at their defaults.
  if (std::optional<std::vector<std::string>> server_args = string_list_arg(args, "args")) {
    // Read before the move below, which leaves the list in an unspecified state.
    command.no_args = server_args->empty();
    command.server_args = std::move(*server_args);
  }
  // Same rule as for args: [] sets no_fresh, no value leaves the defaults, and a filled list is
  // taken over with no_fresh false.
  if (std::optional<std::vector<std::string>> fresh = string_list_arg(args, "fresh")) {
    command.no_fresh = fresh->empty();
    command.fresh = std::move(*fresh);
  }
  // Must be set before float_tolerance is handled, since the tolerance check takes this flag as
  // its second argument.
  command.allow_large_tolerance = bool_arg(args, "allow_large_tolerance").value_or(false);
  if (const std::optional<double> tolerance = number_arg(args, "float_tolerance"))
    command.float_tolerance =
        tolerance::float_tolerance_check(*tolerance, command.allow_large_tolerance);
  command.run = string_list_arg_or_empty(args, "run");
  command.normalize = string_list_arg_or_empty(args, "normalize");
  // The tool's flag is positive and the command's is negative: with traps left out, value_or(true)
  // gives no_traps = false.
  command.no_traps = !bool_arg(args, "traps").value_or(true);
  // Three states: true sets http, false sets no_http, and no value sets neither, so the command
  // can tell a choice from a default.
  if (const std::optional<bool> http = bool_arg(args, "http"))
    (*http ? command.http : command.no_http) = true;
  command.port = port_arg(args);
  command.pace = non_negative_int_arg(args, "pace");
  command.float_files = string_list_arg_or_empty(args, "float_file");
  command.ready_timeout = non_negative_int_arg(args, "ready_timeout");
  command.sandbox = bool_arg(args, "sandbox").value_or(false);
  command.json = true;
  return run_for_report(run, "app record", cli::App{command});
}

json::Value app_replay(const Args& args, const CommandRunner& run) {
  cli::app::Replay command;
  command.repo = required_path_arg(args, "repo");
  command.timeout = timeout_arg(args);
  command.redact = bool_arg(args, "redact").value_or(false);
  command.build = optional_string_arg(args, "build");
  command.case_ = optional_string_arg(args, "case");
  command.port = port_arg(args);
  command.json = true;
  return run_for_report(run, "app replay", cli::App{command});
}

json::Value app_drift(const Args& args, const CommandRunner& run) {
  cli::app::Drift command;
  command.repo = required_path_arg(args, "repo");
  command.timeout = timeout_arg(args);
  command.build = optional_string_arg(args, "build");
  command.json = true;
  return run_for_report(run, "app drift", cli::App{command});
}

json::Value app_front_door(const Args& args, const CommandRunner& run) {
  cli::app::FrontDoor command;
  command.repo = required_path_arg(args, "repo");
  command.commands = string_list_arg_or_empty(args, "commands");
  command.library = bool_arg(args, "library").value_or(false);
  // Inverted like traps in app_record: the check is on unless the caller passes false.
  command.no_check = !bool_arg(args, "check").value_or(true);
  command.json = true;
  return run_for_report(run, "app front-door", cli::App{command});
}

json::Value app_wire(const Args& args, const CommandRunner& run) {
  cli::app::Wire command;
  command.repo = required_path_arg(args, "repo");
  command.unit = unit_arg(args);
  command.commands = string_list_arg_or_empty(args, "commands");
  command.routes = string_list_arg_or_empty(args, "routes");
  command.skip_gate = bool_arg(args, "skip_gate").value_or(false);
  command.no_check = !bool_arg(args, "check").value_or(true);
  command.json = true;
  return run_for_report(run, "app wire", cli::App{command});
}

// Unlike the other arms, this one filters its report, so a lift that ran and reported can still
// end in an error.
json::Value app_lift(const Args& args, const CommandRunner& run) {
  cli::app::Lift command;
  command.repo = required_path_arg(args, "repo");
  command.json = true;
  return lift_result_or_refusal(run_for_report(run, "app lift", cli::App{command}));
}

// Takes the report by value because it is returned unchanged unless a refusal applies; the two
// pointers below look into it, so it must not be modified while they are in use.
json::Value lift_result_or_refusal(json::Value outcome) {
  const json::Value* lifted = outcome.find("lifted");
  const json::Value* blockers = outcome.find("blockers");
  // Only an explicit lifted = false with an array of blockers goes on; a missing or non-boolean
  // lifted passes through as an ordinary report.
  if (lifted == nullptr || !lifted->is_bool() || lifted->as_bool() || blockers == nullptr ||
      !blockers->is_array())
    return outcome;
  std::vector<std::string> texts;
  bool marked = false;
  for (const json::Value& blocker : blockers->as_array()) {
    if (!blocker.is_string()) continue;
    texts.push_back(blocker.as_string());
    // No early exit on the first mark, because the refusal lists unmarked blockers too: with one
    // marked text out of three, all three are joined.
    marked = marked || marks_obligations(blocker.as_string());
  }
  // An empty blockers array also ends here, as nothing was marked.
  if (!marked) return outcome;
  bail("app lift is refused, the obligations are not settled; every blocker:\n{}",
       join(texts, "\n"));
}

}  // namespace zelvane::mcp::arms
