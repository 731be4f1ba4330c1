/*
 * Turns parsed command-line options into one recording and reports it as text and as JSON.
 * record_command checks the options, runs the project's tests for inputs when asked, requests the
 * recording lock, and lets record_with_settings save setting changes to the manifest before it
 * hands over to the local or the Android recorder. The order matters: the tests run before the
 * lock is requested, and the settings guard is built before the manifest changes, so that an Error
 * from the recording can go through restore_run_settings. The summary functions read the finished
 * outcome, and both reports take their warnings from the same two functions.
 */
#include "recording/record_command.h"

#include <fmt/format.h>

#include <functional>

#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "harness/drivers/from_tests.h"
#include "json/write.h"
#include "recording/coverage.h"
#include "recording/record.h"
#include "recording/recording_lock.h"
#include "recording/settings_guard.h"
#include "tolerance/tolerance.h"

namespace zelvane::recording {
namespace {

namespace fs = std::filesystem;

// Runs before the tests, the lock and the manifest changes, so a rejected combination leaves the
// unit as it was.
void check_options(const cli::Record& options) {
  if (options.device && options.profile != TargetProfile::Android)
    bail("`--device` needs `--profile android`");
  if (options.sandbox && options.from_tests) {
    bail(
        "`--sandbox` does not combine with `--from-tests`: the project's own test suite would "
        "run outside the sandbox (and TS/JS capture edits the unit's files for the run). Use one "
        "or the other");
  }
  // The checks below do not apply with `--from-tests`: a test command is expected there, and the
  // captured inputs supply the cases, so a count of 0 is accepted.
  if (options.from_tests) return;
  if (!options.test_command.empty())
    bail("a command after `--` is the test suite for `--from-tests`; add the flag");
  // A count of 0 passes when `--inputs` is given, since that file then supplies the cases.
  if (options.count == 0 && !options.inputs) {
    bail(
        "`--count 0` records nothing: pass --count 1 or more, or give cases with --inputs or "
        "--from-tests");
  }
}

// Reads the manifest from disk again for each change, so successive calls build on what the
// previous one saved. If `change` throws, nothing is written.
void update_manifest(const fs::path& crate_dir,
                     const std::function<void(model::Manifest&)>& change) {
  model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  change(manifest);
  bridge::save_unit_manifest(manifest, crate_dir);
}

// Saves the requested settings first, because the recorders get only the request and not these
// options. A setting whose flags are absent keeps its value in the manifest. `pinned_helper` is an
// output for the caller's JSON report.
harness::RecordOutcome record_with_settings(const cli::Record& options,
                                            std::optional<double> tolerance,
                                            const RecordOptions& request,
                                            std::optional<fs::path>& pinned_helper) {
  const fs::path& crate_dir = request.crate_dir;
  // A tolerance of 0 clears the stored one, while a missing option leaves it alone: 0.001 is
  // stored as 0.001, and 0 becomes nullopt.
  if (tolerance) {
    update_manifest(crate_dir, [&](model::Manifest& m) {
      m.float_tolerance = *tolerance > 0 ? std::optional<double>(*tolerance) : std::nullopt;
    });
  }
  // Either flag of the pair triggers a write, and the value written is that of the positive flag:
  // `--no-ignore-key-order` alone stores false. The messages and clock pairs below work the same
  // way.
  if (options.ignore_key_order || options.no_ignore_key_order)
    update_manifest(crate_dir,
                    [&](model::Manifest& m) { m.ignore_key_order = options.ignore_key_order; });
  if (options.messages || options.no_messages)
    update_manifest(crate_dir, [&](model::Manifest& m) { m.messages = options.messages; });
  if (options.pin_clock || options.no_pin_clock) {
    pinned_helper = apply_pin_clock(crate_dir, options.pin_clock);
    if (pinned_helper) print_out(pinned_module_written_message(*pinned_helper) + "\n");
  }
  if (options.profile == TargetProfile::Android) {
    if (options.sandbox) {
      bail(
          "`--sandbox` runs the original on this machine; it does not apply to `--profile "
          "android`");
    }
    return record_cases_android(request, options.device);
  }
  // The allowance for dropped inputs reaches this local recorder only; without the option it is 0.
  return record_cases(request, options.allow_dropped.value_or(0));
}

// What a capture from the tests yielded, for the JSON report.
json::Value from_tests_json(const harness::TestCapture& capture) {
  json::Object per_function;
  for (const auto& [name, count] : capture.counts)
    per_function.insert_or_assign(name, count);
  json::Object out{
      {"per_function", std::move(per_function)},
      {"not_captured", json::Array(capture.not_captured.begin(), capture.not_captured.end())},
      {"tests_passed", capture.tests_passed},
  };
  if (std::optional<std::string> note = harness::capture_limit_note(capture)) {
    out.insert_or_assign("stopped_at_bytes", capture.max_bytes);
    out.insert_or_assign("warning", std::move(*note));
  }
  // Shares the "warning" key with the note above, so when both notes exist this one is kept;
  // "stopped_at_bytes" still shows that the limit was reached.
  if (std::optional<std::string> note = harness::capture_empty_note(capture))
    out.insert_or_assign("warning", std::move(*note));
  return out;
}

// Gives the arguments as JSON text, so the summary prints a call such as `f([1,2])`, or `f(null)`
// when the input has no "args".
std::string args_text(const json::Value& input) {
  const json::Value* args = input.find("args");
  return args != nullptr ? json::to_string(*args) : std::string("null");
}

// The remedies of a recording that mostly threw; its own tests only where they can be recorded.
std::string_view threw_remedies(const harness::RecordOutcome& outcome) {
  return outcome.tests_capturable
             ? "Add real inputs with --inputs, annotate the parameter types, or record the "
               "original's own tests with --from-tests"
             : "Add real inputs with --inputs, or annotate the parameter types";
}

}  // namespace

// Needs at least 5 cases and strictly more than half of them throwing: with 10 cases, 5 errors
// give no warning (10 <= 10) and 6 do (12 > 10). The text ends without a full stop, which
// record_summary adds.
std::optional<std::string> threw_cases_warning(const harness::RecordOutcome& outcome) {
  if (outcome.cases < 5 || outcome.errors * 2 <= outcome.cases) return std::nullopt;
  return fmt::format(
      "{} of {} recorded cases threw: the generated inputs probably do not fit the function's "
      "parameters, so the recording mostly checks error paths. {}",
      outcome.errors, outcome.cases, threw_remedies(outcome));
}

// Applies the same thresholds to each function, to find one that mostly throws while the unit as a
// whole looks fine. If f threw on 5 of 6 cases and g on 0 of 20, the unit stays quiet (10 <= 26)
// but f is reported (10 > 6). The list is empty when the unit-wide warning applies, so the two
// never appear together.
std::vector<std::string> threw_function_warnings(const harness::RecordOutcome& outcome) {
  std::vector<std::string> warnings;
  if (threw_cases_warning(outcome)) return warnings;
  for (const auto& [name, errors] : outcome.per_function_errors) {
    const auto counted = outcome.per_function.find(name);
    // A function with errors but no case count is taken as having 0 cases, which the minimum of 5
    // then skips.
    const std::uint64_t cases = counted == outcome.per_function.end() ? 0 : counted->second;
    if (cases < 5 || errors * 2 <= cases) continue;
    warnings.push_back(fmt::format(
        "{} of {} recorded cases of {} threw: the generated inputs probably do not fit its "
        "parameters, so its recording mostly checks error paths. {}",
        errors, cases, name.empty() ? std::string("?") : name, threw_remedies(outcome)));
  }
  return warnings;
}

namespace {

// How the generated inputs add up, when some were left out: each one is recorded or left out
// for one reason, and the counts are those of the lists below it and of recorded-from.json.
std::optional<std::string> left_out_line(const harness::RecordOutcome& outcome,
                                         std::size_t too_large, std::size_t ran_long) {
  // For example, 200 generated with 2 too large, 1 too long, 3 dropped and 4 inapplicable gives 10
  // left out, which goes with 190 recorded. Reasons with a count of 0 are not mentioned.
  const std::uint64_t left_out =
      too_large + ran_long + outcome.dropped.size() + outcome.inapplicable;
  if (left_out == 0 || outcome.generated == 0) return std::nullopt;
  std::string line =
      fmt::format("{} generated: {} recorded", plural(outcome.generated, "input"), outcome.cases);
  if (too_large != 0) line += fmt::format(", {} too large to record", too_large);
  if (ran_long != 0) line += fmt::format(", {} ran too long", ran_long);
  if (!outcome.dropped.empty())
    line += fmt::format(", {} could not be recorded", outcome.dropped.size());
  if (outcome.inapplicable != 0)
    line += fmt::format(", {} did not fit the parameter types", outcome.inapplicable);
  return line + "\n";
}

}  // namespace

// The first line is always present; the later blocks appear only when the outcome has something
// for them.
std::string record_summary(const harness::RecordOutcome& outcome) {
  std::string text = fmt::format("Recorded {} ({} threw) in {}\n", plural(outcome.cases, "case"),
                                 outcome.errors, display_path(outcome.path));
  for (const auto& [name, count] : outcome.per_function)
    text += fmt::format("  {}: {}\n", name, count);
  if (std::optional<std::string> warning = threw_cases_warning(outcome))
    text += fmt::format("Warning: {}.\n", *warning);
  for (const std::string& warning : threw_function_warnings(outcome))
    text += fmt::format("Warning: {}.\n", warning);
  if (outcome.pinned) {
    text += fmt::format("Clock pinned at {} ms (UTC), random numbers from seed {} ({})\n",
                        outcome.pinned->now_ms, outcome.pinned->seed, "pinned.json");
  }
  if (outcome.nested != 0) {
    text += fmt::format(
        "{} change values inside string arguments that hold JSON or base64 JSON (dates in other "
        "shapes, numbers, strings)\n",
        plural(outcome.nested, "case"));
  }
  if (outcome.coverage_kept != 0) {
    const bool one = outcome.coverage_kept == 1;
    text += fmt::format(
        "Kept {} more {} drawn past the count: {} lines of the original no other case "
        "reached\n",
        outcome.coverage_kept, one ? "input" : "inputs", one ? "it reaches" : "they reach");
  }
  if (!outcome.regex_functions.empty()) {
    text += fmt::format("Regex traps (non-ASCII \\w, \\b and case folding) added for: {}\n",
                        join(outcome.regex_functions, ", "));
  }
  std::vector<json::Value> ran_long;
  std::vector<json::Value> too_large;
  for (const json::Value& input : outcome.timed_out) {
    // `timed_out` mixes two kinds of input. Only an object whose "too_large" is the boolean true
    // goes to `too_large`; a missing, false or non-boolean mark means it ran too long. Each list
    // keeps the original order.
    const json::Value* mark = input.is_object() ? input.find("too_large") : nullptr;
    (mark && mark->is_bool() && mark->as_bool() ? too_large : ran_long).push_back(input);
  }
  // Has to follow the split above, because the outcome holds the two kinds only as one list.
  if (std::optional<std::string> accounted =
          left_out_line(outcome, too_large.size(), ran_long.size()))
    text += *accounted;
  if (!too_large.empty()) {
    text += fmt::format(
        "Left out {} {} too large to record (a result over 1 MiB as JSON, or over 768 MiB of "
        "memory while it ran); no port is checked against {}:\n",
        too_large.size(), too_large.size() == 1 ? "input" : "inputs",
        too_large.size() == 1 ? "it" : "them");
    for (const json::Value& input : too_large) {
      // An input without a string "fn" is still listed, under the name "?".
      const json::Value* fn = input.find("fn");
      text += fmt::format("  {}({})\n", fn != nullptr && fn->is_string() ? fn->as_string() : "?",
                          args_text(input));
    }
  }
  if (!ran_long.empty()) {
    const std::size_t n = ran_long.size();
    text += fmt::format(
        "Left out {} {} the original ran too long on (over the per-case limit, "
        "ZELVANE_CASE_TIMEOUT seconds, 10 by default, at most 2 s for a function that already "
        "timed out; the later inputs of such a function that are no smaller were not run). The "
        "original does this itself, so the port need not match it there:\n",
        n, n == 1 ? "input" : "inputs");
    for (const json::Value& input : ran_long) {
      const json::Value* fn = input.find("fn");
      text += fmt::format("  {}({})\n", fn != nullptr && fn->is_string() ? fn->as_string() : "?",
                          args_text(input));
    }
  }
  if (!outcome.dropped.empty()) {
    // The dropped count is printed twice, the second time as the value to pass on: 3 dropped
    // inputs suggest `--accept-dropped 3`.
    text += fmt::format(
        "Left out {} of {} generated inputs the original could not be recorded on (allowed with "
        "--allow-dropped; `gate` needs --accept-dropped {}):\n",
        outcome.dropped.size(), outcome.generated, outcome.dropped.size());
    for (const harness::DroppedCase& dropped : outcome.dropped)
      text += fmt::format("  {}: {} (input {})\n", dropped.function, dropped.kind, dropped.input);
  }
  // These inputs are only counted here, not listed like the groups above.
  if (outcome.inapplicable != 0) {
    bool one = outcome.inapplicable == 1;
    text += fmt::format(
        "{} generated input{} did not fit the original's parameter types and {} not recorded; "
        "the original cannot be called with {}.\n",
        outcome.inapplicable, one ? "" : "s", one ? "was" : "were", one ? "it" : "them");
  }
  // A measured coverage takes precedence. When check_recorded_coverage has nothing to say about
  // it, no coverage line is printed at all; the reason for a missing measurement is used only
  // without one.
  if (outcome.coverage) {
    if (std::optional<std::string> coverage =
            check_recorded_coverage(*outcome.coverage, outcome.tests_capturable))
      text += fmt::format("Coverage: {}\n", *coverage);
  } else if (outcome.coverage_unmeasured) {
    text += fmt::format("Coverage: {}\n", *outcome.coverage_unmeasured);
  }
  if (!outcome.decoded.empty()) {
    text += fmt::format(
        "Decoded inside: {}: generated strings may miss cases that depend on the decoded "
        "content. Record real payloads with `--inputs`.\n",
        join(outcome.decoded, ", "));
  }
  return text;
}

// Returns 0 once the reports are out; failures leave as exceptions. It works on a copy of the
// options because the sandbox case replaces the crate path.
int record_command(const cli::Record& given) {
  cli::Record options = given;
  // The sandbox binds the crate's folder by its real path, where a folder the path passes
  // through on the way (`elsewhere/..`) may not be: the drivers are named by that real path too.
  if (options.sandbox) {
    // Must come first, since the request, the capture, the lock and the settings guard all take
    // their path from `options.crate_dir`.
    options.crate_dir = with_file_context(FileAction::Reading, options.crate_dir, [&] {
      return fs::weakly_canonical(fs::absolute(options.crate_dir));
    });
  }
  check_options(options);
  // The value is checked here, ahead of a possibly long test run, but saved to the manifest only
  // in record_with_settings.
  std::optional<double> tolerance;
  if (options.float_tolerance)
    tolerance =
        tolerance::float_tolerance_check(*options.float_tolerance, options.allow_large_tolerance);

  RecordOptions request;
  request.crate_dir = options.crate_dir;
  request.count = options.count;
  request.inputs = options.inputs;
  request.module = options.module;
  request.resolve_from = options.resolve_from;
  request.node_args = options.node_args;
  request.sandbox = options.sandbox;

  // Declared outside the `if` so that it lives until the command returns, past the recording that
  // reads the captured inputs.
  harness::FromTestsRun run = harness::new_from_tests_run(options.crate_dir);
  std::optional<fs::path> captured;
  std::optional<json::Value> from_tests;
  if (options.from_tests) {
    harness::TestCapture capture =
        harness::capture_from_tests(options.crate_dir, options.test_command);
    // The run is told of the capture file straight away, before the later steps that could throw.
    harness::from_tests_session_file(run, capture.inputs);
    std::string block = harness::capture_summary_text(capture);
    if (std::optional<std::string> note = harness::capture_limit_note(capture))
      block += fmt::format("  {}\n", *note);
    if (std::optional<std::string> note = harness::capture_empty_note(capture))
      block += fmt::format("  warning: {}\n", *note);
    print_out(block);
    from_tests = from_tests_json(capture);
    // Replaces the user's `--inputs` in the request: that file and the captured inputs both go in,
    // and the recorder reads the path that comes back.
    request.inputs =
        harness::store_captured_inputs(options.crate_dir, options.inputs, capture.inputs);
    harness::from_tests_session_file(run, *request.inputs);
    captured = capture.inputs;
  }

  // Held until the function returns, so it spans the manifest changes, the recording and both
  // reports. Adding the captured inputs to the unit waits for it too.
  std::optional<RecordingLockGuard> lock = lock_recording_for_change(options.crate_dir);
  if (captured) harness::add_test_inputs(options.crate_dir, *captured);
  // Must be built before record_with_settings, which starts saving new settings to the manifest.
  SettingsGuard settings(options.crate_dir);
  harness::RecordOutcome outcome;
  std::optional<fs::path> pinned_helper;
  try {
    outcome = record_with_settings(options, tolerance, request, pinned_helper);
  } catch (Error& error) {
    // restore_run_settings is given the guard and the caught error, and returns the error to throw
    // on, so the command still fails.
    throw restore_run_settings(settings, std::move(error));
  }
  print_out(record_summary(outcome));
  json::Value report = harness::to_json(outcome);
  // The report has a single "warning" key: it holds the unit-wide text or, failing that, the
  // per-function warnings joined by newlines.
  if (std::optional<std::string> warning = threw_cases_warning(outcome)) {
    report.as_object().insert_or_assign("warning", std::move(*warning));
  } else if (const std::vector<std::string> warnings = threw_function_warnings(outcome);
             !warnings.empty()) {
    report.as_object().insert_or_assign("warning", join(warnings, "\n"));
  }
  if (from_tests) report.as_object().insert_or_assign("from_tests", std::move(*from_tests));
  if (pinned_helper) report.as_object().insert_or_assign("pinned_helper", pinned_helper->string());
  offer_report(json::to_string(report));
  return 0;
}

}  // namespace zelvane::recording
