// The arms of record, build, diff, bench and fuzz.
#include <cmath>
#include <limits>
#include <utility>

#include "base/error.h"
#include "json/write.h"
#include "mcp/arms.h"
#include "mcp/call_frame.h"
#include "tolerance/tolerance.h"

namespace zelvane::mcp::arms {
namespace {

// `float_tolerance`, checked as the command line checks it.
std::optional<double> checked_tolerance(const Args& args, bool allow_large) {
  // None passes through as none, so leaving the argument out skips the range check.
  const std::optional<double> tolerance = number_arg(args, "float_tolerance");
  if (!tolerance) return std::nullopt;
  // The limit depends on `allow_large`, so a caller has to read `allow_large_tolerance` first. The
  // result of the check, not the raw number, becomes the command's tolerance.
  return tolerance::float_tolerance_check(*tolerance, allow_large);
}

// `api` of an Android build: 26 when absent.
uint32_t api_arg(const Args& args) {
  // `argument` turns a JSON null into nullptr, so `"api": null` gives 26 as well.
  const json::Value* value = argument(args, "api");
  if (value == nullptr) return 26;
  if (!value->is_u64()) bail("`api` must be a non-negative integer");
  // The bound is tested on the 64-bit value because the cast below would wrap: 4294967296 would
  // become 0.
  if (value->as_u64() > std::numeric_limits<uint32_t>::max()) bail("`api` is too large");
  return static_cast<uint32_t>(value->as_u64());
}

// `time` of fuzz in seconds: 0 runs one round.
std::optional<double> fuzz_time_arg(const Args& args) {
  const std::optional<double> time = number_arg(args, "time");
  if (!time) return std::nullopt;
  // Infinity satisfies `>= 0`, so finiteness is tested too. Written as a negated pass condition,
  // the test also refuses NaN, for which comparisons are false. 0 and 0.5 pass, -1 does not.
  if (!(std::isfinite(*time) && *time >= 0)) {
    // `argument` cannot give nullptr here, since `number_arg` has already found a value. The
    // message shows the JSON the caller sent, not the converted double.
    bail("`time` must be 0 or more seconds (0 runs one round), not {}",
         json::to_string(*argument(args, "time")));
  }
  // The literal is 2 to the power 64, the first value beyond an unsigned 64-bit integer, so the
  // whole seconds of an accepted time fit in one.
  if (*time >= 18446744073709551616.0) bail("`time` is too large");
  return *time;
}

}  // namespace

// Fills a `cli::Record` argument by argument and hands it to `run_for_report` last, so a refusal
// from a reader or from one of the two combination checks ends the call before the command is
// passed on.
json::Value record(const Args& args, const CommandRunner& run) {
  cli::Record command;
  command.crate_dir = required_path_arg(args, "crate");
  command.profile = profile_arg(args);
  // An absent `profile` reads as host, so `device` on its own is refused too. This looks at
  // presence alone; the type of `device` is checked where it is read further down.
  if (command.profile == TargetProfile::Host && argument(args, "device") != nullptr)
    bail("`device` needs profile `android`");
  // Has to come before the tolerance, whose check takes this flag.
  command.allow_large_tolerance = bool_arg(args, "allow_large_tolerance").value_or(false);
  command.float_tolerance = checked_tolerance(args, command.allow_large_tolerance);
  // Three states are kept apart: true sets the plain flag, false sets its `no_` twin, and absent
  // sets neither. Folding false into absent would lose an explicit "no". `messages` and
  // `pin_clock` below work the same way.
  if (const std::optional<bool> value = bool_arg(args, "ignore_key_order"))
    (*value ? command.ignore_key_order : command.no_ignore_key_order) = true;
  if (const std::optional<bool> value = bool_arg(args, "messages"))
    (*value ? command.messages : command.no_messages) = true;
  if (const std::optional<bool> value = bool_arg(args, "pin_clock"))
    (*value ? command.pin_clock : command.no_pin_clock) = true;
  command.sandbox = bool_arg(args, "sandbox").value_or(false);
  command.allow_dropped = non_negative_int_arg(args, "allow_dropped").value_or(0);
  // 200 stands in for an absent count; an explicit 0 is kept as 0.
  command.count = non_negative_int_arg(args, "count").value_or(200);
  command.inputs = optional_path_arg(args, "inputs");
  command.module = optional_path_arg(args, "module");
  command.resolve_from = optional_path_arg(args, "resolve_from");
  command.node_args = string_list_arg_or_empty(args, "node_args");
  command.device = optional_string_arg(args, "device");
  command.test_command = string_list_arg_or_empty(args, "test_command");
  // No argument of this name is read: the flag follows from `test_command`, and an absent or empty
  // list leaves it false.
  command.from_tests = !command.test_command.empty();
  // Needs both flags settled. `sandbox` with `"test_command": []` passes, because the empty list
  // left `from_tests` false.
  if (command.sandbox && command.from_tests) {
    bail(
        "`--sandbox` does not combine with `--from-tests`: the project's own test suite would "
        "run outside the sandbox (and TS/JS capture edits the unit's files for the run). Use one "
        "or the other");
  }
  return run_for_report(run, "record", command);
}

json::Value build(const Args& args, const CommandRunner& run) {
  cli::Build command;
  command.crate_dir = required_path_arg(args, "crate");
  command.profile = profile_arg(args);
  if (command.profile == TargetProfile::Host) {
    // An Android argument on a host build is refused instead of being dropped silently. A null
    // value counts as absent and passes.
    for (const std::string_view key : {"abi", "api", "ndk", "jni_libs"})
      if (argument(args, key) != nullptr)
        bail("`abi`, `api`, `ndk` and `jni_libs` need profile `android`");
  } else {
    const json::Value* abi = argument(args, "abi");
    // A value that is no array gets a message about ABI names here; an array with a non-string
    // element gets the general message of `string_list_arg` below.
    if (abi != nullptr && !abi->is_array()) bail("`abi` must be an array of Android ABI names");
    // Read in the Android branch alone, so the default of 26 is not filled in for a host build.
    command.api = api_arg(args);
    command.abi = string_list_arg_or_empty(args, "abi");
    command.ndk = optional_path_arg(args, "ndk");
    command.jni_libs = optional_path_arg(args, "jni_libs");
  }
  return run_for_report(run, "build", command);
}

json::Value diff(const Args& args, const CommandRunner& run) {
  cli::Diff command;
  command.crate_dir = required_path_arg(args, "crate");
  command.module = optional_path_arg(args, "module");
  command.allow_large_tolerance = bool_arg(args, "allow_large_tolerance").value_or(false);
  // Unlike in `record`, false and absent mean the same here: both leave one plain flag false.
  command.ignore_key_order = bool_arg(args, "ignore_key_order").value_or(false);
  command.node_args = string_list_arg_or_empty(args, "node_args");
  command.float_tolerance = checked_tolerance(args, command.allow_large_tolerance);
  command.redact = bool_arg(args, "redact").value_or(false);
  command.profile = profile_arg(args);
  // The profile has to be known before these two are read. Under host, the mere presence of either
  // one is a refusal.
  if (command.profile == TargetProfile::Android) {
    command.device = optional_string_arg(args, "device");
    command.jni_libs = optional_path_arg(args, "jni_libs");
  } else if (argument(args, "device") != nullptr || argument(args, "jni_libs") != nullptr) {
    bail("`device` and `jni_libs` need profile `android`");
  }
  // Set by the arm, not by the caller; a `json` argument is not read.
  command.json = true;
  return run_for_report(run, "diff", command);
}

json::Value bench(const Args& args, const CommandRunner& run) {
  cli::Bench command;
  command.crate_dir = required_path_arg(args, "crate");
  command.resolve_from = optional_path_arg(args, "resolve_from");
  command.min_ms = non_negative_int_arg(args, "min_ms").value_or(200);
  command.node_args = string_list_arg_or_empty(args, "node_args");
  command.json = true;
  return run_for_report(run, "bench", command);
}

json::Value fuzz(const Args& args, const CommandRunner& run) {
  cli::Fuzz command;
  command.crate_dir = required_path_arg(args, "crate");
  command.resolve_from = optional_path_arg(args, "resolve_from");
  command.keep = keep_arg(args);
  command.generator = optional_string_arg(args, "generator");
  // `time` and `seed` get no default, so the command can tell an absent value from 0, whereas
  // absent `cases` becomes 200.
  command.time = fuzz_time_arg(args);
  command.cases = non_negative_int_arg(args, "cases").value_or(200);
  command.seed = non_negative_int_arg(args, "seed");
  command.node_args = string_list_arg_or_empty(args, "node_args");
  command.sandbox = bool_arg(args, "sandbox").value_or(false);
  command.json = true;
  return run_for_report(run, "fuzz", command);
}

}  // namespace zelvane::mcp::arms
