/*
 * Turns the parsed `app record` flags into recording options, runs the recording and prints what
 * came of it. `record_command` drives the order: `record_options` maps the flags and refuses a
 * conflict, the server options are checked, `app_record` does the work, and the outcome goes
 * either to the JSON printer or to `record_outcome_text`. The text form starts from the summary of
 * `format_app_record_summary` and adds a paragraph for each finding that is present, so a
 * recording with nothing to report prints little more than that summary.
 */
#include "app_record/record_command.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "app_record/app_record.h"
#include "app_record/http_record_options.h"
#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "case_files/app_outcomes_json.h"
#include "json/print.h"
#include "sinks/effect_options.h"
#include "tolerance/tolerance.h"

namespace zelvane::app_record {

namespace {

// The heading printed for one kind of noise. `text` is only a view, so it has to refer to storage
// that outlives the table, as the string literals below do.
struct NoiseLabel {
  model::NoiseKind kind;
  std::string_view text;
};

// The order of the rows is the order in which the noise lines are printed, whatever the order
// inside `outcome.noise`. A kind without a row is left out of the text, so a new `NoiseKind` needs
// a row here and a larger array size.
constexpr std::array<NoiseLabel, 3> kNoiseLabels = {{
    {model::NoiseKind::Lines,
     "Lines (a different number of lines between two runs; now `...`, which matches anything: "
     "check these first)"},
    {model::NoiseKind::Order,
     "Order (the same lines in another order between two runs; replay compares them in any "
     "order)"},
    {model::NoiseKind::Values,
     "Values (parts of lines differed between two runs; now `[..]` wildcards)"},
}};

// Several options are optionals in which unset means "no flag given". That differs from an
// explicit false or an empty list, so take care to leave them unset rather than fill in a default
// here.
AppRecordOptions record_options(const cli::app::Record& command) {
  AppRecordOptions options;
  options.repo = command.repo;
  options.run = command.run;
  options.inputs = command.inputs;
  options.normalize = command.normalize;
  options.name = command.name;
  options.traps = !command.no_traps;
  options.timeout = command.timeout;
  // `--http` and `--no-http` are one setting: given both, the server option is refused.
  if (command.http && command.no_http) throw Error(std::string(kNoHttpConflict));
  options.no_http = command.no_http;
  // `http.http` ends up true, false or unset. The conflict check above guarantees that at most one
  // of these two lines runs, so their order does not matter.
  if (command.http) options.http.http = true;
  if (command.no_http) options.http.http = false;
  options.http.port = command.port;
  // `emplace()` stores a present but empty list, which says "no arguments" explicitly, while
  // leaving the optional unset says nothing was asked for. When both flags are given, `no_args`
  // wins and `server_args` is not looked at.
  if (command.no_args)
    options.http.args.emplace();
  else if (!command.server_args.empty())
    options.http.args = command.server_args;
  options.http.pace_ms = command.pace;
  options.http.ready_secs = command.ready_timeout;
  options.http.ready = command.ready;
  // The same three states as the server arguments: an explicit empty list, the given list, or
  // unset.
  if (command.no_fresh)
    options.fresh.emplace();
  else if (!command.fresh.empty())
    options.fresh = command.fresh;
  // The tolerance is stored as the check returns it, not as typed. `allow_large_tolerance` is only
  // an argument of that check, so without a tolerance it has no effect here.
  if (command.float_tolerance)
    options.float_tolerance =
        tolerance::float_tolerance_check(*command.float_tolerance, command.allow_large_tolerance);
  options.float_files = command.float_files;
  options.effects =
      sinks::parse_effect_options(command.effects, command.effect_env, command.effect_response,
                                  command.repo, command.db_reset, command.db_dump);
  options.sandbox = command.sandbox;
  return options;
}

}  // namespace

// Zero counts of duplicates, argument-free runs and dropped traps are left out, while examples,
// inputs and traps are shown even at zero. For example 5 cases, 3 examples, 2 inputs, 2
// duplicates, 0 without arguments, 4 traps and 2 dropped give "(3 from examples, 2 from inputs, 2
// duplicate inputs skipped, 4 traps, 2 traps dropped)".
std::string format_app_record_summary(std::uint64_t cases, const std::filesystem::path& dir,
                                      std::uint64_t examples, std::uint64_t inputs,
                                      std::uint64_t duplicates, std::uint64_t no_args,
                                      std::uint64_t traps, std::uint64_t traps_dropped) {
  std::string origin = fmt::format("{} from examples, {} from inputs", examples, inputs);
  if (duplicates > 0) origin += fmt::format(", {} skipped", plural(duplicates, "duplicate input"));
  if (no_args > 0) origin += fmt::format(", {} with no arguments", plural(no_args, "run"));
  // The parenthesis opened here is left open on purpose: each of the two returns below closes it,
  // one after adding the dropped traps.
  const std::string head = fmt::format("Recorded {} in {} ({}, {}", plural(cases, "case"),
                                       display_path(dir), origin, plural(traps, "trap"));
  if (traps_dropped > 0) return fmt::format("{}, {} dropped)", head, plural(traps_dropped, "trap"));
  return head + ")";
}

// Builds the text from top to bottom in a fixed order. Only the summary is unconditional; the
// other parts appear when their optional is set or their list has entries.
std::string record_outcome_text(const model::RecordOutcome& outcome) {
  std::string text;
  // This line goes ahead of the summary, so the first line of the text is not necessarily the
  // "Recorded ..." one.
  if (outcome.trycmd_test) text += *outcome.trycmd_test + "\n";
  text += format_app_record_summary(outcome.cases, outcome.dir, outcome.examples, outcome.inputs,
                                    outcome.duplicate_inputs.size(), outcome.no_args, outcome.traps,
                                    outcome.traps_dropped) +
          "\n";
  // The summary above gives only the number of duplicates; this line names them, from the same
  // list, so the two cannot disagree.
  if (!outcome.duplicate_inputs.empty())
    text += fmt::format(
        "Duplicate inputs (the same arguments, stdin, environment and files as the case in "
        "parentheses; not recorded again): {}\n",
        join(outcome.duplicate_inputs, ", "));
  if (outcome.same_failure)
    text += fmt::format(
        "Warning: every case failed with the same exit code and the same error, which ends `{}`: "
        "the original may never have run. Check the command (a missing module, a wrong path) "
        "before porting against this recording.\n",
        *outcome.same_failure);
  // Looping over the labels outside and the noise inside gathers the cases of one kind on a single
  // line. Within a line the order of `outcome.noise` is kept, and a case noisy in two fields is
  // listed twice, as in "login (stdout), login (stderr)".
  for (const NoiseLabel& label : kNoiseLabels) {
    std::vector<std::string> entries;
    for (const model::Noise& noise : outcome.noise)
      if (noise.kind == label.kind)
        entries.push_back(fmt::format("{} ({})", noise.case_, noise.field));
    if (!entries.empty()) text += fmt::format("Noise, {}: {}\n", label.text, join(entries, ", "));
  }
  if (!outcome.unstable.empty())
    text += fmt::format("Unstable (exit code or files differed between runs; check them): {}\n",
                        join(outcome.unstable, ", "));
  if (!outcome.dated.empty())
    text += fmt::format(
        "Dates or times differed between the two runs in {}: only their changing digits became "
        "`[..]`, so replay fails once the clock moves on. Record again with `--normalize "
        "timestamps`, which replaces every date and time\n",
        join(outcome.dated, ", "));
  // Both branches report the same finding and differ in the advice. When timestamps were already
  // normalized, telling the user to pass `--normalize timestamps` would not help, so the first
  // branch says instead that the normalizer does not cover this form.
  if (!outcome.current_times.empty() && outcome.timestamps_normalized)
    text += fmt::format(
        "Dates or times of the moment of recording in {}: both runs printed the same, but a later "
        "run prints another, so they became `[..]` (a form the `timestamps` normalizer does not "
        "replace)\n",
        join(outcome.current_times, ", "));
  else if (!outcome.current_times.empty())
    text += fmt::format(
        "Dates or times of the moment of recording in {}: both runs printed the same, but a later "
        "run prints another, so they became `[..]`. Record again with `--normalize timestamps`, "
        "which replaces every date and time\n",
        join(outcome.current_times, ", "));
  if (!outcome.effects_differ.empty())
    text += fmt::format(
        "Effects differed between the two runs in {}: a server that answers before its own "
        "writes land gives such noise, and its recordings and replays then differ by chance. "
        "Record again with `--pace MS` (e.g. `--pace 50`), which waits that long after each "
        "answer before its effects are read and the next request goes\n",
        join(outcome.effects_differ, ", "));
  if (!outcome.timed_out.empty())
    text += fmt::format("Timed out, not recorded: {}\n", join(outcome.timed_out, ", "));
  if (!outcome.too_large.empty())
    text += fmt::format(
        "Too large, not recorded (more than 8 MiB of output, the most one case keeps): {}\n",
        join(outcome.too_large, ", "));
  if (!outcome.stale.empty())
    text += fmt::format("Removed, recorded before but not now: {}\n", join(outcome.stale, ", "));
  if (!outcome.kept.empty())
    text += fmt::format(
        "Kept, not from a recording (written by hand, or recorded before zelvane listed its "
        "cases; delete them if they no longer apply): {}\n",
        join(outcome.kept, ", "));
  return text;
}

// Refusals and failures leave as exceptions from the calls below, before anything is printed here.
// An outcome that holds warnings, timeouts or unstable cases still returns 0, so a script has to
// read the output to notice them.
int record_command(const cli::app::Record& command,
                   std::map<std::string, std::string>* case_texts) {
  const AppRecordOptions options = record_options(command);
  // The server options are refused before the recording takes its lock or writes anything; the
  // saved settings they are laid over are read later.
  check_app_http_options(std::nullopt, options.http);
  const model::RecordOutcome outcome = app_record(options, case_texts);
  // The JSON branch returns before the text is built, so the two forms are not mixed in one
  // output.
  if (command.json) {
    print_json(record_outcome_json(outcome));
    return 0;
  }
  print_out(record_outcome_text(outcome));
  return 0;
}

}  // namespace zelvane::app_record
