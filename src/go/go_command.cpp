/*
 * Carries one function from a profiled workload to a port that may be switched on. run_go picks
 * the function, makes or keeps its crate and recording, writes the task, then loops between
 * porting and evaluate_port until the port passes or the turns run out; the benchmark and the
 * switch come after that. The Outcome is filled on the way, so an early return still holds the
 * steps reached so far, and its `stage` says where the run ended. A run can be repeated, since an
 * existing crate and a valid recording are reused. go_command wraps this for the command line.
 */
#include "go/go_command.h"

#include <fmt/format.h>

#include "analyze/detect.h"
#include "base/console.h"
#include "base/error.h"
#include "base/names.h"
#include "base/text.h"
#include "bridge/bridge_command.h"
#include "bridge/manifest.h"
#include "codegen/common/naming.h"
#include "diffing/bench_command.h"
#include "gate/ported_check.h"
#include "go/evaluate.h"
#include "go/handoff.h"
#include "go/pick.h"
#include "go/unit_exports.h"
#include "harness/bench_verdict.h"
#include "harness/common/protocol.h"
#include "harness/drivers/from_tests.h"
#include "json/print.h"
#include "json/read.h"
#include "json/write.h"
#include "paths/atomic_write.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "profile/profile_command.h"
#include "profile/profile_markdown.h"
#include "recording/record.h"
#include "recording/recorded_from.h"
#include "recording/recording_lock.h"
#include "recording/verification.h"
#include "rules/port_rules.h"
#include "switching/disable_command.h"
#include "switching/leftovers.h"
#include "switching/marker_blocks.h"
#include "switching/switch_audit.h"
#include "switching/switch_on.h"
#include "switching/switch_row.h"

namespace zelvane::go {
namespace {

namespace fs = std::filesystem;

std::string_view binding_display(model::BindingKind kind) {
  switch (kind) {
    case model::BindingKind::Napi:
      return "napi-rs";
    case model::BindingKind::Wasm:
      return "wasm-bindgen";
    case model::BindingKind::Pyo3:
      return "PyO3";
    case model::BindingKind::CAbi:
      return "the C ABI";
    case model::BindingKind::Ffi:
      return "a JSON dispatcher";
  }
  return "a JSON dispatcher";
}

bool switches_in_place(Language language, model::BindingKind kind) {
  return switching::switch_row(language).switches_in_place(kind);
}

// The crate folder an earlier run made: kept when it ports the picked function of the same file.
void check_existing_crate(const fs::path& crate_dir, const Pick& pick) {
  const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  // Both sides are normalized, so `./src/a.ts` and `src\a.ts` count as the same file.
  if (normalize_unit_path(manifest.unit) != normalize_unit_path(pick.file)) {
    bail(
        "{} ports {}, not {}: a function of the same name in another file does not share its "
        "crate or its recorded cases. Move that crate aside, or port the function you meant with "
        "`--function`",
        display_path(crate_dir), manifest.unit, pick.file);
  }
  std::vector<std::string> names;
  for (const model::ExportedFn& function : manifest.exports)
    names.push_back(function.name);
  // The crate may hold other exports too; it is enough that the picked function is among them.
  if (std::find(names.begin(), names.end(), pick.function) == names.end()) {
    bail("{} exists for other functions ({}); move it aside or pass --function",
         display_path(crate_dir), join(names, ", "));
  }
}

// Makes a crate for the picked function alone. The file's other exported functions and classes go
// into `keep`, each with the reason why it stays in the original.
void bridge_pick(const fs::path& root, Language language, const Pick& pick,
                 const fs::path& crate_dir, const std::string& crate_name,
                 std::vector<std::string>& steps) {
  const fs::path source = root / pick.file;
  const std::string text = with_file_context(FileAction::Reading, source,
                                             [&] { return paths::read_file_bytes(source); });
  const UnitExportNames exports = list_file_exports(root, language, pick.file, text);
  bridge::BridgeRequest request;
  request.root = root;
  request.unit = pick.file;
  request.out = crate_dir;
  request.name = crate_name;
  request.language = language;
  for (const std::string& name : exports.functions) {
    if (name != pick.function)
      request.keep.push_back(
          fmt::format("{}: not hot in the profiled run; `go` ports one function", name));
  }
  for (const std::string& name : exports.classes) {
    if (name != pick.function)
      request.keep.push_back(
          fmt::format("{}: not hot in the profiled run; `go` ports one function", name));
  }
  if (pick.batch) request.batch.push_back(*pick.batch);
  const model::Outcome bridged = bridge::bridge_unit(request);
  push_step(steps, fmt::format("bridged {} ({}) at {}", join(bridged.exports, ", "),
                               binding_display(bridged.kind), display_path(crate_dir)));
}

std::string recorded_step_text(const RecordingFacts& facts) {
  const std::uint64_t captured = facts.captured.value_or(0);
  if (captured == 0) {
    return fmt::format(
        "recorded {} ({} generated, none captured from the workload; {} threw in the original)",
        plural(facts.cases, "case"), facts.generated.value_or(0), facts.threw);
  }
  return fmt::format(
      "recorded {} ({} generated, {} captured from the workload; {} threw in the original)",
      plural(facts.cases, "case"), facts.generated.value_or(0), captured, facts.threw);
}

// Records from scratch, with real calls from the workload where they can be captured. Capturing
// has to come before record_cases, which takes the captured inputs, and the counts in the last
// step combine the results of both.
RecordingFacts record_anew(const fs::path& crate_dir, const model::Manifest& manifest,
                           const GoOptions& options, std::vector<std::string>& steps) {
  harness::FromTestsRun run = harness::new_from_tests_run(crate_dir);
  recording::RecordOptions request;
  request.crate_dir = crate_dir;
  request.count = options.count;
  std::uint64_t captured = 0;
  // Calls are captured for TypeScript and Python only. Other languages get a step that says so,
  // and `captured` stays 0.
  if (manifest.language != Language::Ts && manifest.language != Language::Python) {
    push_step(steps, fmt::format("no real calls captured for {}: the recording is generated "
                                 "inputs only",
                                 display_name(manifest.language)));
  } else {
    harness::TestCapture capture = harness::capture_from_tests(crate_dir, options.workload);
    harness::from_tests_session_file(run, capture.inputs);
    harness::add_test_inputs(crate_dir, capture.inputs);
    for (const auto& [name, count] : capture.counts)
      captured += count;
    push_step(steps, fmt::format("captured {} from the workload",
                                 captured == 1 ? std::string("1 real call")
                                               : fmt::format("{} real calls", captured)));
    if (std::optional<std::string> note = harness::capture_limit_note(capture))
      push_step(steps, *note);
    // Without a captured call `inputs` stays unset and the recording rests on generated cases.
    if (captured > 0) request.inputs = capture.inputs;
  }
  const harness::RecordOutcome recorded = recording::record_cases(request, 0);
  RecordingFacts facts;
  facts.cases = recorded.cases;
  facts.threw = recorded.errors;
  // 130 cases with 30 captured calls give 100 generated. When the recording holds no more cases
  // than were captured, this is 0 instead of a wrapped unsigned value.
  facts.generated = recorded.cases > captured ? recorded.cases - captured : 0;
  if (captured > 0) facts.captured = captured;
  push_step(steps, recorded_step_text(facts));
  return facts;
}

// Switches the unit on in the original's sources and logs the switch as made by `go`.
void switch_on(const fs::path& crate_dir, std::vector<std::string>& steps) {
  // Both refusals come before leftovers are removed and anything is enabled, so damaged or edited
  // blocks are not built upon. An earlier switch missing from the log is entered before the new
  // one, and the new entry comes last because it needs the result of enabling.
  switching::refuse_damaged_unit_blocks(crate_dir);
  switching::refuse_edited_unit_blocks(crate_dir);
  switching::remove_switch_leftovers(crate_dir);
  switching::record_unlogged_switch(crate_dir, "go");
  switching::Switched switched = switching::enable_all_functions(crate_dir);
  switching::audit_switch_entry(crate_dir, "go", switched, std::nullopt, false, {});
  std::vector<std::string> files;
  for (const fs::path& file : switched.files)
    files.push_back(display_path(file));
  push_step(steps, fmt::format("switched on: {} {} in Rust now ({}); `zelvane disable {}` turns "
                               "it off",
                               join(switched.functions, ", "),
                               switched.functions.size() == 1 ? "runs" : "run", join(files, ", "),
                               harness::shell_quote_path(crate_dir)));
}

}  // namespace

// `::` is replaced first so that a qualified name becomes a single identifier. From the identifier
// `parse_line` the crate name is `parse-line-rs`.
std::string crate_name_for(std::string_view function) {
  const std::string ident = codegen::snake_case_ident(replace_all(function, "::", "_"));
  return replace_all(ident, "_", "-") + "-rs";
}

// Only the spelling is unified: `.\src\a.ts` becomes `src/a.ts`, while `..` parts and letter case
// stay as they are.
std::string normalize_unit_path(std::string_view path) {
  std::string out = replace_all(path, "\\", "/");
  std::string_view rest = out;
  while (rest.starts_with("./"))
    rest.remove_prefix(2);
  return std::string(rest);
}

// Returns the number of cases, then the number that threw. A case counts as throwing when its
// object has an `error` or `panic` member, whatever the value. Three lines, one with `error`, one
// with `result` and one blank, give 2 and 1. A file that cannot be read gives 0 and 0.
std::pair<std::uint64_t, std::uint64_t> count_recorded_cases(const fs::path& crate_dir) {
  const std::string text = paths::try_read_file(paths::CrateLayout(crate_dir).cases()).value_or("");
  std::uint64_t cases = 0;
  std::uint64_t threw = 0;
  for (std::string_view line : split_on(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (trim(line).empty()) continue;
    ++cases;
    try {
      const json::Value value = json::parse(line);
      if (value.is_object() && (value.find("error") != nullptr || value.find("panic") != nullptr))
        ++threw;
    } catch (const Error&) {
      // A line that is not JSON is a case that did not throw.
    }
  }
  return {cases, threw};
}

// Words the advice for a port that is correct but slower. Without a batch class the cost of each
// call is the problem, so the caller should be ported too; with one, the benchmark called it once
// per item, and the advice is to build the batch once and query it.
std::string slower_next_text(const Pick& pick, double speedup) {
  const std::string caller = pick.caller
                                 ? fmt::format("`{}` ({})", pick.caller->first, pick.caller->second)
                                 : std::string("its caller");
  const std::string ratio = harness::format_speed_ratio(speedup);
  if (!pick.batch) {
    return fmt::format(
        "Every case matches, but the port is {} than the original as {} calls it: each call into "
        "Rust costs more than its work. It stays off. Port {} with it (`zelvane go --function "
        "<name>`), or keep it in the original.",
        ratio, caller, caller);
  }
  const std::string_view batch = *pick.batch;
  // The part before the colon names the function: `search:items` gives `search`, and from it
  // `SearchBatch`. Without a colon `find` returns npos and the text is taken whole.
  const std::string_view function = batch.substr(0, batch.find(':'));
  return fmt::format(
      "Every case matches, but called once per item the port is {} than the original, so it "
      "stays off. The speed is in the batch: in {}, build `{}Batch` once over the items and call "
      "it per query (the crate's type declarations list its methods), or port {} with it. Then "
      "`zelvane enable` and `zelvane report`.",
      ratio, caller, pascal_case(function), caller);
}

namespace {

// The crate's recording: the recorded cases kept when they still match the unit and verify, else
// a new recording.
RecordingFacts kept_or_new_recording(const fs::path& crate_dir, const model::Manifest& manifest,
                                     const GoOptions& options, std::vector<std::string>& steps) {
  std::error_code ec;
  RecordingFacts facts;
  // This overload of `exists` does not throw; a path that cannot be examined counts as absent and
  // leads to a new recording.
  if (fs::exists(paths::CrateLayout(crate_dir).cases(), ec) &&
      !recording::check_recording_fingerprint(crate_dir, manifest)) {
    const recording::Verification verification =
        recording::verify_recording(crate_dir, manifest, {});
    // A recording that still fits the unit but fails verification stops the run. Recording anew
    // here would replace the cases without the user seeing the problems.
    if (!verification.problems.empty()) {
      bail("the recorded cases in {} cannot be kept:\n{}", display_path(crate_dir),
           join(verification.problems, "\n"));
    }
    // A kept recording fills only these two counts; how many cases were generated or captured
    // stays unset.
    const auto [cases, threw] = count_recorded_cases(crate_dir);
    facts.cases = cases;
    facts.threw = threw;
    push_step(steps, fmt::format("kept the recorded cases ({} cases, {} threw in the original)",
                                 cases, threw));
  } else {
    facts = record_anew(crate_dir, manifest, options, steps);
  }
  return facts;
}

// Stops the loop, as `Thin` with what to record next, when fewer than `min_cases` recorded
// cases did not throw; true then.
bool too_few_cases(Outcome& outcome, std::uint64_t min_cases) {
  // The caller must have set `outcome.recording`, which is dereferenced unchecked.
  const RecordingFacts& facts = *outcome.recording;
  const Pick& pick = outcome.pick;
  const fs::path& crate_dir = outcome.crate_dir;
  // Throwing cases do not count toward the bar: 40 cases of which 35 threw leave 5, too few for a
  // minimum of 10. Exactly the minimum is enough.
  const std::uint64_t did_not_throw = facts.cases > facts.threw ? facts.cases - facts.threw : 0;
  if (did_not_throw < min_cases) {
    outcome.stage = GoStage::Thin;
    outcome.cases = facts.cases;
    outcome.failed_checks.push_back(fmt::format(
        "{} recorded ({} threw in the original), {} that did not; at least {} are needed: a port "
        "checked against so few says little about it.",
        plural(facts.cases, "case"), facts.threw, did_not_throw, min_cases));
    outcome.next = fmt::format(
        "Record more inputs for `{}`: `zelvane record {} --inputs <file>` with JSONL cases "
        "{{\"fn\": \"{}\", \"args\": [...]}} that do not throw (real arguments from the "
        "workload, edge cases), or a higher `--count`, then run the same `go` again. "
        "`--min-cases` lowers the bar when the function has few possible inputs.",
        pick.function, harness::shell_quote_path(crate_dir), pick.function);
    return true;
  }
  return false;
}

}  // namespace

// An unusable request or crate throws; a port that is missing, wrong or slow is a normal return
// with its own `stage`, so callers have to look at both.
Outcome run_go(const GoOptions& options) {
  if (options.rounds && *options.rounds == 0) bail("`--rounds` must be at least 1");
  if (options.rounds && !options.agent) bail("`--rounds` needs `--agent`: rounds are agent turns");
  const fs::path root = profile::repo_folder_arg(options.root, "go");
  // An explicit language wins, then the detected one, then TypeScript.
  const Language language =
      options.lang.value_or(analyze::detect_project_language(root).value_or(Language::Ts));

  Outcome outcome;
  // A reference into `outcome`, so the returns below carry the steps pushed so far.
  std::vector<std::string>& steps = outcome.steps;
  const std::string workload_text = join(options.workload, " ");
  const profile::Report report =
      profile::profile_command("go", root, options.workload, options.lang);
  outcome.pick =
      pick_from_profile(report, options.function, profile::child_process_summary(report));
  const Pick& pick = outcome.pick;
  push_step(steps, fmt::format("profiled `{}` ({:.0f} ms): porting `{}` ({}:{}), {}", workload_text,
                               report.total_ms, pick.function, pick.file, pick.line, pick.why));

  const std::string crate_name = crate_name_for(pick.function);
  // The folder depends on the function's name and not on its file, so functions in two files can
  // lead to the same crate; check_existing_crate tells them apart.
  const fs::path crate_dir = root / "rust" / crate_name;
  outcome.crate_dir = crate_dir;
  outcome.task = crate_dir / "TASK.md";
  std::error_code ec;
  if (fs::exists(paths::CrateLayout(crate_dir).manifest(), ec)) {
    check_existing_crate(crate_dir, pick);
    push_step(steps, fmt::format("kept the crate at {}", display_path(crate_dir)));
  } else {
    bridge_pick(root, language, pick, crate_dir, crate_name, steps);
  }

  model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  // Taken before the old recording is examined, so that checking it and writing a new one happen
  // under the same lock.
  std::optional<recording::RecordingLockGuard> lock =
      recording::lock_recording_for_change(crate_dir);
  const RecordingFacts facts = kept_or_new_recording(crate_dir, manifest, options, steps);
  outcome.recording = facts;

  if (too_few_cases(outcome, options.min_cases)) return outcome;

  const std::string rules = rules::project_rules_prompt(crate_dir);
  const std::string task =
      task_text(crate_dir, pick, options.workload, rules.empty() ? rules : rules + "\n");
  with_file_context(FileAction::Writing, outcome.task,
                    [&] { paths::write_file_atomically(outcome.task, task); });

  // Without an agent this is 0, so neither call to run_agent_turn is reached and `*options.agent`
  // is dereferenced only when set.
  const std::size_t rounds = options.agent ? options.rounds.value_or(3) : 0;
  // Turns that write the port and turns that repair it share one budget: with 3 rounds, a turn
  // that leaves stubs and one that fills them leave a single turn for failures.
  std::size_t turns = 0;
  // The first turn gets the bare task. Later prompts are built from `task` again and not from the
  // previous prompt, so old failures do not pile up.
  std::string prompt = task;
  PortEvaluation evaluation;
  while (true) {
    // Checked at the start of each pass, because a repair turn can leave stubs again and the
    // `continue` below leads back here.
    bool ported = gate::check_ported(crate_dir).passed;
    while (!ported && turns < rounds) {
      ++turns;
      run_agent_turn(crate_dir, *options.agent, prompt, turns, rounds, steps, lock);
      ported = gate::check_ported(crate_dir).passed;
      if (!ported) {
        push_step(steps, "the agent left stubs in src/port.rs");
        prompt = stubs_prompt(task);
      }
    }
    // Either there is no agent or its turns are used up with stubs left. The run ends before
    // anything is built, and the task file tells whoever goes on what to do.
    if (!ported) {
      push_step(steps, fmt::format("wrote {}", display_path(outcome.task)));
      outcome.stage = GoStage::WaitingForPort;
      auto [failed, next] = waiting_texts(pick.function, crate_dir / "src" / "port.rs",
                                          outcome.task, options.agent, turns);
      outcome.failed_checks = std::move(failed);
      outcome.next = std::move(next);
      return outcome;
    }
    evaluation = evaluate_port(crate_dir, steps);
    if (evaluation.failures.empty()) break;
    if (turns < rounds && !evaluation.final) {
      prompt = failures_prompt(task, evaluation.failures);
      ++turns;
      run_agent_turn(crate_dir, *options.agent, prompt, turns, rounds, steps, lock);
      // Stubs after a repair turn replace the failures in the next prompt. The inner loop sends it
      // if turns remain; otherwise the run ends as WaitingForPort.
      if (!gate::check_ported(crate_dir).passed) {
        push_step(steps, "the agent left stubs in src/port.rs");
        prompt = stubs_prompt(task);
      }
      continue;
    }
    // The stage set by the evaluation wins; without one, 8 matched of 10 gives Mismatch and 10 of
    // 10 gives GateFailed.
    outcome.stage = evaluation.stage.value_or(
        evaluation.matched < evaluation.total ? GoStage::Mismatch : GoStage::GateFailed);
    outcome.failed_checks = evaluation.failures;
    outcome.next = evaluation.next.value_or(
        fmt::format("Fix the port ({}), then run the same `zelvane go` again. The unit stays off.",
                    display_path(outcome.task)));
    outcome.cases = evaluation.total;
    outcome.matched = evaluation.matched;
    return outcome;
  }
  outcome.cases = evaluation.total;
  outcome.matched = evaluation.matched;

  diffing::BenchOptions bench;
  bench.crate_dir = crate_dir;
  bench.min_ms = 200;
  // The evaluation has just matched every recorded case exactly against this build: no row fails.
  bench.replayed = diffing::ReplayedCounts{};
  const std::vector<harness::BenchRow> rows = diffing::bench_unit(bench);
  // evaluate_port may have refreshed the crate since the first read, so language and kind are
  // taken from the manifest as it stands now.
  manifest = bridge::read_unit_manifest(crate_dir);
  const double speedup = harness::bench_verdict(rows, manifest.language).speedup;
  outcome.speedup = speedup;
  push_step(steps, fmt::format("bench: {} as its callers call it, call included",
                               harness::format_speed_ratio(speedup)));
  // A port that matches but is slower is not switched on; equal speed, a ratio of exactly 1, goes
  // on.
  if (speedup < 1) {
    outcome.stage = GoStage::Slower;
    outcome.next = slower_next_text(pick, speedup);
    return outcome;
  }
  // For a binding that cannot be switched in place the run ends as Passed, and the switch is left
  // to the user through the shadow module.
  if (!switches_in_place(manifest.language, manifest.kind)) {
    outcome.stage = GoStage::Passed;
    outcome.next = fmt::format(
        "Every case matches and gate passes. Switch it in with the shadow module (`zelvane "
        "shadow {}`), then `zelvane report` it.",
        harness::shell_quote_path(crate_dir));
    return outcome;
  }
  // Reached only after the cases, the gate and the benchmark have passed.
  switch_on(crate_dir, steps);
  outcome.stage = GoStage::On;
  outcome.next = fmt::format("Measure it: `zelvane report {}` writes REPORT.md and card.svg.",
                             harness::shell_quote_path(crate_dir));
  return outcome;
}

int go_command(const cli::Go& command) {
  GoOptions options;
  options.rounds = command.rounds;
  // The root option wins over the path argument; with neither, the current folder is used.
  options.root = command.root ? *command.root : command.path ? *command.path : fs::path(".");
  options.workload = command.command;
  // A blank agent counts as none, so giving it together with `rounds` is refused by run_go.
  if (command.agent && !trim(*command.agent).empty()) options.agent = command.agent;
  options.function = command.function;
  options.count = command.count;
  options.min_cases = command.min_cases;
  options.lang = command.lang;
  const Outcome outcome = run_go(options);
  const json::Value report = outcome_to_json(outcome);
  if (command.json) {
    print_json(report);
  } else {
    // The failures come first and the next step last, so what to do stands at the end of the
    // output.
    std::string text;
    for (const std::string& check : outcome.failed_checks)
      text += check + "\n";
    text += outcome.next + "\n";
    print_out(text);
  }
  offer_report(json::to_string(report));
  // The exit code follows from the stage alone, whichever output form was chosen.
  return stage_exit_code(outcome.stage);
}

}  // namespace zelvane::go
