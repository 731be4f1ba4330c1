/*
 * Times a unit's port against its original and prints the result as a table or as JSON. The bench
 * run comes first; its rows are then checked against the recorded cases, since the time of a
 * function that gives wrong results says little. The verdict is drawn from the marked rows, so
 * marking has to come before it. The recording lock is taken ahead of both steps and held until
 * the rows are complete.
 */
#include "diffing/bench_command.h"

#include <fmt/format.h>

#include <utility>

#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "diffing/loosening.h"
#include "harness/bench.h"
#include "harness/bench_verdict.h"
#include "harness/diff_driver.h"
#include "harness/dispatch.h"
#include "harness/inputs/function_counts.h"
#include "harness/record_driver.h"
#include "json/write.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "recording/case_files.h"
#include "recording/case_scan.h"
#include "recording/recording_lock.h"

namespace zelvane::diffing {
namespace {

namespace fs = std::filesystem;

// Replays the recorded cases against the port once, loosened as `diff` loosens them, and marks
// the rows whose function does not match all its cases. Writes no report and no history.
void mark_rows_that_fail(std::vector<harness::BenchRow>& rows, const fs::path& crate_dir,
                         const std::vector<std::string>& node_args) {
  const fs::path cases_path = paths::CrateLayout(crate_dir).cases();
  harness::RecordedNameCounts cases;
  // Wraps the scan so that a failure is reported together with the path and the action. The OS
  // error is fetched right after the failed scan, before another call can overwrite it.
  with_file_context(FileAction::Reading, cases_path, [&] {
    recording::CaseScanOptions options;
    // The counter is filled line by line during the scan and is used only after it has ended.
    options.visit = [&](std::string_view line) { cases.add_line(line); };
    if (!recording::try_scan_cases(cases_path, options)) throw Error::last_os_error();
  });
  harness::DiffRequest request;
  request.crate_dir = crate_dir;
  request.node_args = node_args;
  // The driver is built from the same request that is passed on, so the crate folder and node
  // arguments agree in both.
  const model::DiffOutcome outcome =
      effective_loosening(request, harness::diff_command_driver(request));
  harness::mark_failing_rows(
      rows, harness::per_function_counts(cases, outcome.mismatches, outcome.missing),
      outcome.missing);
}

// The language is needed only for the verdict, so an unreadable manifest falls back to `Ts` here
// instead of ending the command. `bench_unit` reads the manifest without such a fallback.
Language unit_language(const fs::path& crate_dir) {
  try {
    return bridge::read_unit_manifest(crate_dir).language;
  } catch (const Error&) {
    return Language::Ts;
  }
}

}  // namespace

std::vector<harness::BenchRow> bench_unit(const BenchOptions& options) {
  // Both option checks come before the lock and the run, so bad input fails without touching the
  // crate.
  if (options.min_ms == 0) bail("`--min-ms` must be at least 1");
  if (options.crate_dir.empty()) bail("cannot make an empty path absolute");
  harness::BenchRun run;
  run.crate_dir = fs::absolute(options.crate_dir);
  run.node_args = options.node_args;
  run.min_ms = options.min_ms;
  // Lives until the function returns, so it covers the timing as well as the replay: both must see
  // the same recorded cases. It may be empty, so it is only held and never read.
  const std::optional<recording::RecordingLockGuard> lock =
      recording::lock_recording_for_change(run.crate_dir);
  // Done under the lock and before timing, so that an unfit recording stops the command early.
  recording::check_recording_file(recording::cases_path(run.crate_dir));
  if (options.resolve_from) run.resolve_from = harness::resolve_from_path(*options.resolve_from);
  const model::Manifest manifest = bridge::read_unit_manifest(run.crate_dir);
  std::vector<harness::BenchRow> rows = harness::run_bench_driver(run, manifest);
  // A C ABI crate of another language has no diff driver: its rows cannot be checked.
  if (manifest.kind == model::BindingKind::CAbi && manifest.language != Language::C) {
    print_err(fmt::format(
        "warning: the rows are not checked against the recorded cases: diffing a {} unit with C "
        "ABI bindings is not available in this build\n",
        display_name(manifest.language)));
    return rows;
  }
  // A caller that has already replayed the cases hands over its counts and saves a second replay.
  // `bench_command` sets none, so it takes the other branch.
  if (options.replayed) {
    harness::mark_failing_rows(rows, options.replayed->counts, options.replayed->missing);
  } else {
    mark_rows_that_fail(rows, run.crate_dir, run.node_args);
  }
  return rows;
}

std::vector<std::string> bench_summary_lines(std::size_t count, const harness::Verdict& verdict) {
  std::vector<std::string> lines;
  const std::size_t left_out = verdict.left_out.size();
  // Guards the unsigned subtraction and drops the overall line when no function is left to count.
  // With 5 rows and 2 left out, the line speaks of 3 functions.
  if (left_out < count) {
    const std::size_t kept = count - left_out;
    lines.push_back(fmt::format(
        "Timed as callers call it, crossing included. Overall {} (geometric mean); {} of {} {} at "
        "least 1.1x faster.",
        harness::format_speed_ratio(verdict.speedup), verdict.faster.size(), kept,
        kept == 1 ? "function" : "functions"));
  }
  if (left_out > 0) {
    lines.push_back(fmt::format(
        "Left out of the overall: {} (their recorded cases do not all match, so their time is the "
        "cost of failing, not of the work; run `diff`).",
        join(verdict.left_out, ", ")));
  }
  // Added in every case, so the summary has at least one line even when there are no rows.
  lines.push_back(verdict.advice);
  return lines;
}

std::string bench_table_text(std::span<const harness::BenchRow> rows,
                             const harness::Verdict& verdict) {
  // The widths must equal those in the row format below to keep the columns aligned. The remark on
  // failing rows follows the last column and has no heading; a name longer than 24 characters
  // shifts its row.
  std::string out = fmt::format("{:<24} {:>6} {:>12} {:>12} {:>12}\n", "function", "cases",
                                "orig ns/call", "Rust ns/call", "speedup");
  for (const harness::BenchRow& row : rows) {
    out += fmt::format("{:<24} {:>6} {:>12.0f} {:>12.0f} {:>12}{}\n", row.fn, row.cases,
                       row.original_ns, row.rust_ns, harness::format_speed_ratio(row.speedup),
                       row.failing ? "  cases do not match" : "");
  }
  out += "\n";
  for (const std::string& line : bench_summary_lines(rows.size(), verdict))
    out += line + "\n";
  return out;
}

int bench_command(const cli::Bench& options) {
  const std::vector<harness::BenchRow> rows = bench_unit(BenchOptions{
      .crate_dir = options.crate_dir,
      .node_args = options.node_args,
      .min_ms = options.min_ms,
      .resolve_from = options.resolve_from,
  });
  // Computed before the output form is chosen, because the offered report needs it as well as the
  // table.
  const harness::Verdict verdict = harness::bench_verdict(rows, unit_language(options.crate_dir));
  if (options.json) {
    // Standard output gets the bare array of rows; only the report offered next also holds the
    // verdict.
    print_out(json::to_pretty_string(harness::bench_rows_json(rows)) + "\n");
    offer_report(json::to_string(json::Object{{"rows", harness::bench_rows_json(rows)},
                                              {"verdict", harness::to_json(verdict)}}));
    return 0;
  }
  print_out(bench_table_text(rows, verdict));
  // Rows that do not match their cases are shown but do not change the exit code; failures that
  // end the command come as exceptions.
  return 0;
}

}  // namespace zelvane::diffing
