/*
 * Decides which functions of a unit may be switched on, has them switched and reports the result.
 * `enable_command` refuses unsupported units and damaged blocks, clears up after switches that
 * were cut off, takes the recording lock and runs the gate's pre-check. It then follows one of
 * four routes set by the partial, only and force options: two build the port and replay the
 * recorded cases, two skip that. On the selective route the replay's outcome and counts pass
 * through `check_enable_selection`, which judges names with `function_match_status`. Refusals are
 * thrown, so the order of steps decides what has already happened when one fires.
 */
#include "switching/enable_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "diffing/compare.h"
#include "diffing/report_helpers.h"
#include "gate/enable_precheck.h"
#include "gate/recording_rows.h"
#include "harness/build_port.h"
#include "harness/common/protocol.h"
#include "json/print.h"
#include "process/rust_toolchains.h"
#include "recording/comparison_summary.h"
#include "recording/recording_lock.h"
#include "switching/disable_command.h"
#include "switching/leftovers.h"
#include "switching/marker_blocks.h"
#include "switching/switch_audit.h"
#include "switching/switch_on.h"

namespace zelvane::switching {
namespace {

// A check that could not run counts as failed even when both of its counters are zero.
bool batch_failed(const model::BatchDiff& batch) {
  return batch.error.has_value() || batch.failed > 0 || batch.rank_failed > 0;
}

// What the custom batch checks add to the mismatch refusal.
std::string batch_check_suffix(const std::vector<model::BatchDiff>& batches) {
  // A batch with an error is left out here whatever its counters hold, so one batch never counts
  // both as differing and as broken.
  const bool differs = std::any_of(batches.begin(), batches.end(), [](const model::BatchDiff& b) {
    return !b.error && (b.failed > 0 || b.rank_failed > 0);
  });
  const bool broken = std::any_of(batches.begin(), batches.end(),
                                  [](const model::BatchDiff& b) { return b.error.has_value(); });
  if (differs && broken) return " (custom batch index differs and check failed to run)";
  if (differs) return " (custom batch index differs)";
  if (broken) return " (custom batch index check failed to run)";
  return "";
}

// Without a newline, `find` gives `npos` and `substr` keeps the whole text. The carriage return is
// dropped so that text with CRLF endings leaves none in the note.
std::string first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

// The accepted-diffs row of the gate over this replay: refuses, or adds its notes.
void enable_known_diffs_note(const std::filesystem::path& crate, uint64_t accepted, uint64_t total,
                             bool force, std::vector<std::string>& notes) {
  const std::optional<gate::Check> row =
      gate::check_known_diffs(crate, accepted, total, std::nullopt);
  // A missing row is treated like a passing one. With `force` the failing row itself becomes the
  // note, and the early return leaves out the count of accepted cases.
  if (row && !row->passed) {
    if (!force) bail("not switching on: {}", row->detail);
    notes.push_back("FORCED past a failing check: " + first_line(row->detail));
    return;
  }
  // With 3 accepted cases of 40 the note reads "3 of 40 cases accepted as known differences
  // (known-diffs.jsonl)"; with none there is no note.
  if (accepted > 0) {
    notes.push_back(fmt::format("{} of {} cases accepted as known differences ({})", accepted,
                                total, "known-diffs.jsonl"));
  }
}

// Refuses the names of `only` that are not exports of the unit, naming the exports there are.
void refuse_unknown_exports(const model::Manifest& manifest, const std::vector<std::string>& only) {
  // The unknown names are collected before throwing, so one refusal lists them together. An empty
  // `only` passes.
  std::vector<std::string> unknown;
  std::vector<std::string> exports;
  for (const model::ExportedFn& f : manifest.exports)
    exports.push_back(f.name);
  for (const std::string& name : only)
    if (std::find(exports.begin(), exports.end(), name) == exports.end()) unknown.push_back(name);
  if (!unknown.empty()) {
    bail("unknown {} in {}: {} (exports: {})", unknown.size() == 1 ? "export" : "exports",
         manifest.crate_name, join(unknown, ", "), join(exports, ", "));
  }
}

harness::DiffRequest diff_request(const std::filesystem::path& crate) {
  harness::DiffRequest request;
  request.crate_dir = crate;
  return request;
}

}  // namespace

// Failures either throw or turn into notes, so a caller that gets a result back can go on
// switching. `force` does not skip the checks; it only changes what a failure leads to.
std::vector<std::string> enable_gate_precheck(const std::filesystem::path& crate_dir,
                                              const model::Manifest& manifest, bool force,
                                              bool full) {
  gate::Precheck precheck = gate::enable_precheck(crate_dir, manifest, full);
  std::vector<std::string> notes = std::move(precheck.notes);
  if (!precheck.failures.empty()) {
    if (!force) {
      bail(
          "not switching {} on: `gate` fails these checks, and a unit that does not pass them "
          "says nothing about the original:\n{}\nFix them and run `zelvane gate {}`; `--force` "
          "switches it on anyway and records that it did",
          manifest.crate_name, join(precheck.failures, "\n"), harness::shell_quote_path(crate_dir));
    }
    // Only the first line of each failure is kept, because the report prints a note as a single
    // line.
    for (const std::string& failure : precheck.failures)
      notes.push_back("FORCED past a failing check: " + first_line(failure));
  }
  const std::string comparison =
      recording::comparison_summary(recording::recording_summary(crate_dir));
  // The summary of a default `Loosening` is the text for a comparison that was not loosened, so a
  // different text means there is something to note.
  if (comparison != recording::comparison_summary(recording::Loosening{})) {
    notes.push_back(comparison);
  }
  return notes;
}

// The first reason found is returned even if later ones apply too. `check_enable_selection`
// compares the result with the exact text "matches", so that word must change in both places or
// not at all.
std::string function_match_status(const model::Manifest& manifest,
                                  const model::DiffOutcome& outcome,
                                  const std::map<std::string, harness::FunctionCount>& counts,
                                  const std::string& name) {
  // A failed batch filed under "*" is held against the functions that the manifest lists a batch
  // for. The others are still judged by their own recorded cases.
  const bool batched = std::any_of(manifest.batches.begin(), manifest.batches.end(),
                                   [&](const model::Batch& b) { return b.function == name; });
  for (const model::BatchDiff& batch : outcome.batches) {
    if (!batch_failed(batch)) continue;
    if (batch.function == name || (batched && batch.function == "*")) {
      return fmt::format("{}: {}, kept in the original", name,
                         diffing::format_batch_diff_line(batch));
    }
  }
  if (std::find(outcome.missing.begin(), outcome.missing.end(), name) != outcome.missing.end()) {
    return fmt::format("{}: missing from the Rust module, kept in the original", name);
  }
  const auto it = counts.find(name);
  // Zero cases must be caught before the comparison below: 0 passed of 0 would count as equal and
  // switch on a function that no case has exercised.
  if (it == counts.end() || it->second.total == 0) {
    return fmt::format("{}: no recorded cases, kept in the original", name);
  }
  // One failing case is enough to keep the function back: 9 of 9 gives "matches", while 8 of 9
  // gives a sentence with "8/9 match".
  if (it->second.passed == it->second.total) return "matches";
  return fmt::format("{}: {}/{} match, kept in the original", name, it->second.passed,
                     it->second.total);
}

// An empty `only` takes the exports that match and throws only if there are none. A filled `only`
// is all or nothing: one name that does not match refuses the whole request. `selected` then
// follows the order of the request, while `skipped` follows the order of the manifest's exports.
std::pair<std::vector<std::string>, std::vector<std::string>> check_enable_selection(
    const model::Manifest& manifest, const model::DiffOutcome& outcome,
    const std::map<std::string, harness::FunctionCount>& counts,
    const std::vector<std::string>& only) {
  std::vector<std::string> selected;
  std::vector<std::string> skipped;
  if (only.empty()) {
    for (const model::ExportedFn& f : manifest.exports) {
      std::string status = function_match_status(manifest, outcome, counts, f.name);
      if (status == "matches") {
        selected.push_back(f.name);
      } else {
        skipped.push_back(std::move(status));
      }
    }
    // An empty selection is refused here, with each export's reason, so it never reaches the step
    // that writes the block.
    if (selected.empty()) {
      bail("no functions in {} have all recorded cases matching ({})", manifest.crate_name,
           join(skipped, "; "));
    }
    return {selected, skipped};
  }
  // `enable_command` reads the manifest again after the replay, so the names are checked against
  // that reading too.
  refuse_unknown_exports(manifest, only);
  std::vector<std::string> failing;
  std::vector<std::string> exports;
  for (const model::ExportedFn& f : manifest.exports)
    exports.push_back(f.name);
  for (const std::string& name : only) {
    // A matching name that is requested twice is switched on once.
    if (std::find(selected.begin(), selected.end(), name) != selected.end()) {
      continue;
    } else if (std::string status = function_match_status(manifest, outcome, counts, name);
               status == "matches") {
      selected.push_back(name);
    } else {
      failing.push_back(std::move(status));
    }
  }
  if (!failing.empty()) {
    const bool one = failing.size() == 1;
    bail(
        "requested {} {} not match all recorded cases ({}); pass --force to switch them on "
        "anyway",
        one ? "function" : "functions", one ? "does" : "do", join(failing, "; "));
  }
  for (const std::string& name : exports) {
    if (std::find(selected.begin(), selected.end(), name) == selected.end()) {
      skipped.push_back(fmt::format("{}: not selected (--only), kept in the original", name));
    }
  }
  return {selected, skipped};
}

namespace {

// Builds the port before its cases are replayed; a cargo too old for the crate's rust-version is
// told which toolchain to pick, as `build` tells it.
void build_for_enable(const std::filesystem::path& crate) {
  // An `Error` with no toolchain note is passed on by the bare `throw`, which keeps the original
  // exception. Only a recognised version problem is replaced by a new `Error`, holding the old
  // text with the note on the next line.
  try {
    harness::build_crate(crate);
  } catch (const Error& e) {
    const std::string text = e.render();
    if (const std::optional<std::string> note = process::rust_version_note_for(text))
      throw Error(text + "\n" + *note);
    throw;
  }
}

}  // namespace

int enable_command(const cli::Enable& command) {
  const std::filesystem::path& crate = command.crate_dir;
  model::Manifest manifest = bridge::read_unit_manifest(crate);
  if (std::optional<std::string> reason = enable_unsupported_reason(manifest, crate))
    bail("{}", *reason);
  // A damaged block is refused before the port is built or diffed: no flag gets past it.
  refuse_damaged_unit_blocks(crate);
  // Switching on again replaces the block: lines added to it by hand would go with it.
  if (!command.force) refuse_edited_unit_blocks(crate);
  remove_switch_leftovers(crate);
  // This takes the recording lock itself and lets it go on return, so it comes before this command
  // takes its own. It also has to see the sources before a new block is written, or the earlier
  // switch would no longer be visible.
  record_unlogged_switch(crate, "enable");
  // Held until the function returns, so that writing the sources and logging the switch happen
  // under one lock. `record_unlogged_switch` relies on this to tell a switch under way from one
  // that was cut off.
  std::optional<recording::RecordingLockGuard> lock = recording::lock_recording_for_change(crate);
  // Read again under the lock, because another command may have changed the unit since the first
  // reading.
  manifest = bridge::read_unit_manifest(crate);
  const bool has_only = !command.only.empty();
  // A name that is no export is refused before the port is built or its cases replayed.
  refuse_unknown_exports(manifest, command.only);
  // The last argument is true only when the whole unit is to be switched on, with neither
  // `--partial` nor `--only`.
  std::vector<std::string> notes =
      enable_gate_precheck(crate, manifest, command.force, !command.partial && !has_only);

  Switched report;
  // `--partial` comes here even with `--force`, since its selection is made from the replay's
  // counts. `--only` comes here only without `--force`.
  if (command.partial || (has_only && !command.force)) {
    build_for_enable(crate);
    const auto [outcome, counts] = diffing::diff_for_enable(diff_request(crate));
    // The accepted cases are counted over the whole replay, not just over the functions that end
    // up selected.
    enable_known_diffs_note(crate, outcome.accepted, outcome.total, command.force, notes);
    manifest = bridge::read_unit_manifest(crate);
    auto [selected, skipped] = check_enable_selection(manifest, outcome, counts, command.only);
    report = enable_unit(crate, selected, std::move(skipped));
  } else if (has_only) {
    // The note goes into the report and the audit entry, so it stays visible that no replay backed
    // this switch.
    notes.push_back("forced: the recorded cases were not diffed first");
    report = enable_unit(crate, command.only, {});
  } else if (!command.force) {
    build_for_enable(crate);
    const model::DiffOutcome outcome = diffing::diff_crate_locked(diff_request(crate));
    const bool batches_failed =
        std::any_of(outcome.batches.begin(), outcome.batches.end(), batch_failed);
    // The whole unit is switched at once, so a single failed case, missing function or failed
    // batch refuses all of it.
    if (outcome.failed > 0 || !outcome.missing.empty() || batches_failed) {
      // A tool call passes named options and not command line flags, so its message names them
      // without dashes.
      if (command.tool_call) {
        bail(
            "{}/{} recorded cases match{}; switch it on once they all do, or pass partial, only, "
            "or force",
            outcome.passed, outcome.total, batch_check_suffix(outcome.batches));
      }
      bail(
          "{}/{} recorded cases match{}; switch it on once they all do (`zelvane diff` shows "
          "them), or pass --partial / --only / --force",
          outcome.passed, outcome.total, batch_check_suffix(outcome.batches));
    }
    // `force` is known to be false on this route, so a failing row always refuses here.
    enable_known_diffs_note(crate, outcome.accepted, outcome.total, false, notes);
    report = enable_all_functions(crate);
  } else {
    notes.push_back("forced: the recorded cases were not diffed first");
    report = enable_all_functions(crate);
  }
  // Set only now because each route above assigns a whole new `report`, which would discard notes
  // stored earlier.
  report.notes = notes;

  std::optional<std::string> selection;
  // If both options were given, the entry says "partial".
  if (command.partial) {
    selection = "partial";
  } else if (has_only) {
    selection = "only";
  }
  // Logged before anything is printed and ahead of the JSON return, so both output forms leave the
  // same entry.
  audit_switch_entry(crate, "enable", report, selection, command.force, notes);

  if (command.json) {
    print_json(switched_json(report));
    return 0;
  }
  std::string out = recording::comparison_summary(recording::recording_summary(crate)) + "\n";
  for (const std::string& note : report.notes)
    out += fmt::format("note: {}\n", note);
  // An empty file list is how the report says that no source had to change.
  if (!report.files.empty()) {
    out += fmt::format("On: {} {} in Rust\n", join(report.functions, ", "),
                       report.functions.size() == 1 ? "runs" : "run");
  } else {
    out += fmt::format("{} was already on; nothing changed\n", report.crate_name);
  }
  for (const std::filesystem::path& file : report.files)
    out += fmt::format("  {}\n", display_path(file));
  for (const std::string& sentence : report.skipped)
    out += fmt::format("- {}\n", sentence);
  out += fmt::format(
      "{}=original (or ZELVANE_MODE=old) runs the original for one run; `zelvane disable {}` "
      "removes the block.\n",
      report.switch_variable, harness::shell_quote_path(crate));
  print_out(out);
  return 0;
}

}  // namespace zelvane::switching
