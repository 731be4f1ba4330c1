/*
 * Turns a driver replay into a full diff report and keeps the recording steady while it does so.
 * `compare_recording` fingerprints the source, runs the driver and passes the outcome to
 * `finish_comparison`, which loosens, locates and groups mismatches and writes the history and
 * last-diff.json. The locked entry points wrap this with the recording lock and a scan of
 * cases.jsonl made before the driver starts. Per-function counts need the whole mismatch list, so
 * they are taken before the examples are cut.
 */
#include "diffing/compare.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "base/error.h"
#include "cache/fingerprint.h"
#include "diffing/batch/batch_check.h"
#include "diffing/grouping.h"
#include "diffing/last_diff.h"
#include "diffing/mismatch_location.h"
#include "ledgers/diff_history.h"
#include "paths/file_io.h"
#include "recording/case_files.h"
#include "recording/known_diffs.h"
#include "recording/recording_lock.h"
#include "recording/verification.h"

namespace zelvane::diffing {
namespace {

std::filesystem::path absolute_crate_dir(const std::filesystem::path& crate_dir) {
  if (crate_dir.empty()) bail("cannot make an empty path absolute");
  return std::filesystem::absolute(crate_dir);
}

// Known differences that a batch check used are in use, not stale.
void keep_known_diffs_used_by_batches(const std::filesystem::path& crate_dir,
                                      DiffOutcome& outcome) {
  // The known differences are read only when some batch used one.
  bool any_used = false;
  for (const model::BatchDiff& batch : outcome.batches) {
    any_used = any_used || !batch.used_known_diffs.empty();
  }
  if (!any_used) return;
  std::vector<recording::KnownDiff> known;
  try {
    // An unreadable file leaves the stale list as it was; the diff itself still stands.
    known = recording::read_known_diffs(crate_dir);
  } catch (const Error&) {
    return;
  }
  for (const model::BatchDiff& batch : outcome.batches) {
    for (const std::size_t position : batch.used_known_diffs) {
      // Positions index the list as just read, so one past its end is skipped.
      if (position >= known.size()) continue;
      const json::Object& entry = known[position].entry;
      const auto member = [&](std::string_view key) {
        const json::Value* v = entry.find(key);
        return v != nullptr ? *v : json::Value();
      };
      // Stale entries are matched by value, so this must have the same three members as the
      // entries in `stale_known`. Each use erases at most one equal entry.
      const json::Value summary = json::Object{
          {"fn", member("fn")}, {"args", member("args")}, {"reason", member("reason")}};
      const auto found = std::find(outcome.stale_known.begin(), outcome.stale_known.end(), summary);
      if (found != outcome.stale_known.end()) outcome.stale_known.erase(found);
    }
  }
}

// `compare_recording` under the recording lock, with the mismatch examples cut; `counts`, when
// given, gets the per-function counts of the recording from the whole list of mismatches.
DiffOutcome locked_comparison(const DiffRequest& request, std::optional<recording::CaseScan>& cases,
                              std::map<std::string, harness::FunctionCount>* counts) {
  DiffRequest absolute = request;
  absolute.crate_dir = absolute_crate_dir(request.crate_dir);
  // Declared first so that it is released last, after the scan, the replay and the counting pass
  // have all seen the same recording.
  std::optional<recording::RecordingLockGuard> lock =
      recording::lock_recording_for_change(absolute.crate_dir);
  cases = recording::scan_for_verdicts(absolute.crate_dir);
  std::optional<harness::CountedRecording> counted;
  // Must stay alive across `compare_recording`, whose driver counts are checked against this
  // number of non-blank lines.
  if (cases) counted.emplace(recording::cases_path(absolute.crate_dir), cases->nonblank);
  DiffOutcome outcome = compare_recording(absolute);
  if (counts != nullptr) {
    const std::filesystem::path cases_path = recording::cases_path(absolute.crate_dir);
    harness::RecordedNameCounts recorded;
    // A second pass collects the function names of the recorded lines; a file that cannot be
    // opened here is an error, not an empty count.
    with_file_context(FileAction::Reading, cases_path, [&] {
      recording::CaseScanOptions options;
      options.visit = [&](std::string_view line) { recorded.add_line(line); };
      if (!recording::try_scan_cases(cases_path, options)) throw Error::last_os_error();
    });
    *counts = harness::per_function_counts(recorded, outcome.mismatches, outcome.missing);
  }
  // Cutting has to follow the counting: with 1,000 mismatches, counting afterwards would see only
  // 20 of them.
  cut_mismatch_examples(outcome);
  return outcome;
}

}  // namespace

void cut_mismatch_examples(DiffOutcome& outcome) {
  // The size check matters because `resize` would also pad a shorter list, turning 3 mismatches
  // into 20.
  if (outcome.mismatches.size() > kMismatchExamples) outcome.mismatches.resize(kMismatchExamples);
  for (model::BatchDiff& batch : outcome.batches) {
    if (batch.mismatches.size() > kMismatchExamples) batch.mismatches.resize(kMismatchExamples);
  }
}

DiffOutcome compare_recording(const DiffRequest& request) {
  // Taken before the driver runs, so that an edit to the port during the replay is not recorded as
  // the source that was compared.
  const std::string fingerprint = cache::crate_source_fingerprint(request.crate_dir);
  return finish_comparison(request, harness::diff_command_driver(request), fingerprint);
}

DiffOutcome finish_comparison(const DiffRequest& request, DiffOutcome outcome,
                              const std::string& fingerprint) {
  outcome = effective_loosening(request, std::move(outcome));
  case_mismatch_at(outcome.mismatches);
  outcome.groups = group_mismatches(outcome.mismatches);
  // Zero cases also means zero failures, which would read as a pass; the throw comes before the
  // history or last-diff.json is touched.
  if (outcome.total == 0) bail("no recorded cases to compare; run `zelvane record` first");
  // A `module` diff stops here, leaving batches and trend unset and the stored history and
  // last-diff.json untouched.
  if (request.module) return outcome;
  outcome.batches =
      run_batch_index_check(request.crate_dir, request.float_tolerance, request.ignore_key_order);
  keep_known_diffs_used_by_batches(request.crate_dir, outcome);
  outcome.trend = ledgers::record_diff_history(request.crate_dir, outcome.passed, outcome.total);
  write_last_diff(request.crate_dir, outcome, fingerprint);
  return outcome;
}

DiffOutcome diff_crate_locked(const DiffRequest& request) {
  std::optional<recording::CaseScan> cases;
  return diff_crate_locked(request, cases);
}

DiffOutcome diff_crate_locked(const DiffRequest& request,
                              std::optional<recording::CaseScan>& cases) {
  return locked_comparison(request, cases, nullptr);
}

std::pair<DiffOutcome, std::map<std::string, harness::FunctionCount>> diff_crate_counted(
    const DiffRequest& request) {
  std::optional<recording::CaseScan> cases;
  std::map<std::string, harness::FunctionCount> counts;
  DiffOutcome outcome = locked_comparison(request, cases, &counts);
  return {std::move(outcome), std::move(counts)};
}

std::pair<DiffOutcome, std::map<std::string, harness::FunctionCount>> diff_for_enable(
    const DiffRequest& request) {
  DiffRequest absolute = request;
  absolute.crate_dir = absolute_crate_dir(request.crate_dir);
  std::optional<recording::RecordingLockGuard> lock =
      recording::lock_recording_for_change(absolute.crate_dir);
  const std::filesystem::path cases = recording::cases_path(absolute.crate_dir);
  harness::RecordedNameCounts recorded;
  recording::CaseScanOptions options;
  // One pass yields both the digest for the later check and the names for the counts, so both
  // describe the same bytes.
  options.digest = true;
  options.visit = [&](std::string_view line) { recorded.add_line(line); };
  const std::optional<recording::CaseScan> before = recording::scan_recording_file(cases, options);
  if (!before) {
    bail("no cases.jsonl in {} (run `zelvane record` first)", absolute.crate_dir.string());
  }
  DiffOutcome outcome;
  {
    // The inner block ends the life of `counted` as soon as the comparison is done, before the
    // file is scanned again.
    const harness::CountedRecording counted(cases, before->nonblank);
    outcome = compare_recording(absolute);
  }
  recording::CaseScanOptions again;
  again.digest = true;
  const std::optional<recording::CaseScan> after = recording::try_scan_cases(cases, again);
  // A file that has vanished, has another digest or now holds an overlong line counts as changed,
  // since the verdict would no longer describe it.
  if (!after || after->digest != before->digest || after->too_long_line)
    bail("cases.jsonl changed while diff was running; rerun `enable`");
  // The mismatch list is still whole here; this path returns it without cutting the examples.
  auto counts = harness::per_function_counts(recorded, outcome.mismatches, outcome.missing);
  return {std::move(outcome), std::move(counts)};
}

}  // namespace zelvane::diffing
