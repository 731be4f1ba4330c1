/*
 * Runs a diff from checked options to printed report and exit code. `diff_command` replays the
 * cases on a device or through `diff_crate_locked`, then verifies the recording and works out
 * which loosening to report, handing on the scan made during the replay so cases.jsonl need not be
 * read again. The result is printed as text or JSON, and the exit code comes from the same outcome
 * and verification. A recording problem therefore fails the command even when the port matches.
 */
#include "diffing/diff_command.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "diffing/android_diff.h"
#include "diffing/at.h"
#include "diffing/batch/batch_mismatch.h"
#include "diffing/compare.h"
#include "diffing/diff_report.h"
#include "diffing/mismatch_texts.h"
#include "diffing/redaction.h"
#include "diffing/report_helpers.h"
#include "json/write.h"
#include "paths/crate_layout.h"
#include "recording/comparison_summary.h"
#include "recording/known_diffs.h"
#include "recording/recording_lock.h"
#include "recording/verification.h"
#include "tolerance/tolerance.h"

namespace zelvane::diffing {
namespace {

// The pointer refers into `object` and lives no longer than it; a member of another type is
// treated like an absent one.
const json::Value* string_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v != nullptr && v->is_string() ? v : nullptr;
}

std::string text_member(const json::Value& object, std::string_view key) {
  const json::Value* v = string_member(object, key);
  return v != nullptr ? v->as_string() : std::string();
}

// An absent member and a JSON null both print as `null`.
std::string compact_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v != nullptr ? json::to_string(*v) : "null";
}

// A mismatch with a `case` member is named by that label; others are written as a call. For
// example fn `total`, args `[1,"a"]`, expected `{"ok":3}` and actual `{"ok":4}` give `- total(1,
// "a"): expected {"ok":3}, got {"ok":4}`. A readable `at` adds an indented line below.
std::string mismatch_lines(const json::Value& m) {
  std::string out;
  if (m.find("case") != nullptr) {
    out = fmt::format("- {} (case {})\n", text_member(m, "fn"), text_member(m, "case"));
  } else {
    std::vector<std::string> args;
    if (const json::Value* a = m.find("args"); a != nullptr && a->is_array()) {
      for (const json::Value& arg : a->as_array())
        args.push_back(json::to_string(arg));
    }
    out =
        fmt::format("- {}({}): expected {}, got {}\n", text_member(m, "fn"), fmt::join(args, ", "),
                    compact_member(m, "expected"), compact_member(m, "actual"));
  }
  if (const json::Value* at = m.find("at")) {
    try {
      out += fmt::format("  {}\n", format_at_location(at_from_value(*at)));
    } catch (const Error&) {
      // A position that does not read prints no line.
    }
  }
  return out;
}

// The three signs are independent: a batch can have `failed` at 0 and still be a problem through
// `rank_failed` or an error.
bool batch_has_problem(const model::BatchDiff& batch) {
  return batch.error.has_value() || batch.failed > 0 || batch.rank_failed > 0;
}

}  // namespace

// Goes from context to detail: how loosely values were compared, notes and recording problems, the
// totals, the batches, advice, and last the groups and single mismatches. Sections with nothing to
// say add no line, but the comparison line and the case totals are always there.
std::string diff_text_report(const model::DiffOutcome& outcome,
                             const recording::Loosening& loosening,
                             const recording::Verification& verification) {
  std::string out = recording::comparison_summary(loosening) + "\n";
  if (std::optional<std::string> note = recording::messages_note(loosening)) out += *note + "\n";
  for (const std::string& note : outcome.notes)
    out += fmt::format("Note: {}\n", note);
  for (const std::string& problem : verification.problems) {
    out += fmt::format("Recording problem: {}\n", problem);
  }
  for (const std::string& note : verification.notes)
    out += fmt::format("Note: {}\n", note);
  if (outcome.accepted > 0) {
    // `passed` includes the accepted cases, so they are taken off for the exact count: 10 passed
    // with 3 accepted of 12 gives "7/12 cases match exactly, 3 more accepted". The counts are
    // unsigned, so the guard gives 0 where the subtraction would wrap.
    const std::uint64_t exact =
        outcome.passed > outcome.accepted ? outcome.passed - outcome.accepted : 0;
    out += fmt::format("{}/{} cases match exactly, {} more accepted as known differences ({})\n",
                       exact, outcome.total, outcome.accepted, recording::kKnownDiffsFile);
  } else {
    out += fmt::format("{}/{} cases match\n", outcome.passed, outcome.total);
  }
  for (const model::BatchDiff& batch : outcome.batches) {
    out += format_batch_diff_line(batch) + "\n";
    for (const json::Value& m : batch.mismatches) {
      out += fmt::format("  {}\n", describe_batch_mismatch(m));
    }
  }
  // The trend is absent for a `module` diff, which returns before the history is recorded.
  if (outcome.trend && outcome.trend->stalled) {
    out += fmt::format(
        "Stalled: the last {} changes to port.rs gained no matching case ({} of {}). Stop and "
        "look at the remaining mismatches with a person, or keep these functions in the original "
        "for now.\n",
        3, fmt::join(outcome.trend->passed, ", "), outcome.trend->total);
  }
  for (const json::Value& entry : outcome.stale_known) {
    out += fmt::format("Known diff no longer happens, remove it from {}: {}\n",
                       recording::kKnownDiffsFile, recording::case_label(entry));
  }
  if (!outcome.missing.empty()) {
    out += fmt::format("Missing exports: {}\n", fmt::join(outcome.missing, ", "));
  }
  for (const std::string& line : group_summary_lines(outcome.groups, outcome.failed)) {
    out += line + "\n";
  }
  for (const json::Value& m : outcome.mismatches) {
    // The line builder looks members up by key, so entries that are not objects are skipped.
    if (m.is_object()) out += mismatch_lines(m);
  }
  return out;
}

// Returns 1 for failed cases, recording problems or a batch problem, so 12 of 12 matching cases
// with one recording problem still give 1. Missing exports, stale known differences, notes and a
// stalled trend do not change the code by themselves.
int diff_exit_code(const model::DiffOutcome& outcome, const recording::Verification& verification) {
  bool failed = outcome.failed > 0 || !verification.problems.empty();
  for (const model::BatchDiff& batch : outcome.batches)
    failed = failed || batch_has_problem(batch);
  return failed ? 1 : 0;
}

namespace {

recording::Verification verify(const std::filesystem::path& crate_dir,
                               const recording::CaseScan* cases) {
  // An `Error` from either call becomes a recording problem instead of ending the command: the
  // diff is still reported, and the exit code turns to 1.
  try {
    const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
    return recording::verify_recording(crate_dir, manifest, {}, cases);
  } catch (const Error& e) {
    recording::Verification verification;
    verification.problems.push_back(recording::unreadable_manifest_problem(e.render()));
    return verification;
  }
}

}  // namespace

// `failed` is used only in the heading; each line below has its group's own count, right-aligned
// to four places, so 7 and 120 line up. No groups means no heading either.
std::vector<std::string> group_summary_lines(const std::vector<model::Group>& groups,
                                             std::uint64_t failed) {
  std::vector<std::string> lines;
  if (groups.empty()) return lines;
  lines.push_back(fmt::format("{} in {}:", plural(groups.size(), "distinct difference"),
                              plural(failed, "case")));
  for (const model::Group& group : groups) {
    lines.push_back(
        fmt::format("  {:>4}  {}  {}", group.cases, group.id, format_group_where(group)));
  }
  return lines;
}

namespace {

// The Android replay, under the recording lock like every other diff.
model::DiffOutcome diff_on_device(const cli::Diff& options,
                                  std::optional<recording::CaseScan>& cases) {
  const std::filesystem::path crate_dir = std::filesystem::absolute(options.crate_dir);
  // Held until return, so the scan after the replay reads the recording under the same lock.
  std::optional<recording::RecordingLockGuard> lock =
      recording::lock_recording_for_change(crate_dir);
  const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  model::DiffOutcome outcome = android_diff(crate_dir, manifest, options.jni_libs, options.device);
  cases = recording::scan_for_verdicts(crate_dir);
  return outcome;
}

}  // namespace

int diff_command(const cli::Diff& options) {
  // Checked before the crate is looked at, so a refused tolerance costs no replay.
  if (options.float_tolerance) {
    tolerance::float_tolerance_check(*options.float_tolerance, options.allow_large_tolerance);
  }
  const std::filesystem::path manifest_path = paths::CrateLayout(options.crate_dir).manifest();
  // With the error-code overload, a path that cannot be examined counts as missing and gets the
  // message below instead of a filesystem exception.
  std::error_code ec;
  if (!std::filesystem::exists(manifest_path, ec)) {
    bail("reading {} (run `zelvane bridge` first)", manifest_path.string());
  }
  if (options.profile != TargetProfile::Android && (options.device || options.jni_libs)) {
    bail("`--device` and `--jni-libs` need `--profile android`");
  }
  const harness::DiffRequest request{
      .crate_dir = options.crate_dir,
      .float_tolerance = options.float_tolerance,
      .node_args = options.node_args,
      .module = options.module,
      .ignore_key_order = options.ignore_key_order,
      .allow_large_tolerance = options.allow_large_tolerance,
  };
  std::optional<recording::CaseScan> cases;
  model::DiffOutcome outcome = options.profile == TargetProfile::Android
                                   ? diff_on_device(options, cases)
                                   : diff_crate_locked(request, cases);
  // Done before either form of output is built, so the text, the printed JSON and the offered
  // report all carry the redacted outcome.
  if (options.redact) redact_outcome(outcome);

  const recording::CaseScan* scanned = cases ? &*cases : nullptr;
  const recording::Verification verification = verify(options.crate_dir, scanned);
  // `scanned` describes the file as it was before verification; once that reports `restored`, the
  // summary must not rely on the old scan.
  if (verification.restored) scanned = nullptr;
  recording::Loosening loosening = recording::recording_summary(options.crate_dir, scanned);
  // An option on the command line overrides the tolerance from the summary, and 0 switches it off:
  // with 0.001 in the summary, passing 0.01 reports 0.01 and passing 0 reports none. Without the
  // option, 0.001 stays.
  if (options.float_tolerance) {
    loosening.float_tolerance = *options.float_tolerance > 0
                                    ? std::optional<double>(*options.float_tolerance)
                                    : std::nullopt;
  }
  // The flag can only switch this on; leaving it out keeps what the summary says.
  if (options.ignore_key_order) loosening.ignore_key_order = true;

  if (options.json) {
    json::Value report = serialize_diff_outcome(outcome);
    report.as_object().insert_or_assign("comparison", recording::loosening_to_json(loosening));
    report.as_object().insert_or_assign("recording", recording::verification_to_json(verification));
    print_out(json::to_pretty_string(report) + "\n");
    // A tool call also gets the comparison's lines, before the recording's checks.
    json::Value tool_report = serialize_diff_outcome(outcome);
    // Built from a fresh serialization, so the extra line members go only into the offered report
    // and not into the JSON printed above.
    json::Object& keys = tool_report.as_object();
    keys.insert_or_assign("comparison", recording::loosening_to_json(loosening));
    keys.insert_or_assign("comparison_line", recording::comparison_summary(loosening));
    if (std::optional<std::string> note = recording::messages_note(loosening))
      keys.insert_or_assign("messages_line", std::move(*note));
    keys.insert_or_assign("recording", recording::verification_to_json(verification));
    offer_report(json::to_string(tool_report));
  } else {
    print_out(diff_text_report(outcome, loosening, verification));
  }
  return diff_exit_code(outcome, verification);
}

}  // namespace zelvane::diffing
