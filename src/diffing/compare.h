// One comparison of the port with the recording: the driver's replay, the loosening of the
// comparison, the located and grouped mismatches, the history and last-diff.json.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "diffing/last_diff.h"
#include "diffing/loosening.h"
#include "harness/diff_driver.h"
#include "harness/inputs/function_counts.h"
#include "model/diff_outcome.h"
#include "recording/case_scan.h"

namespace zelvane::diffing {

using harness::DiffRequest;
using model::DiffOutcome;

/// The full report of one diff: driver, loosening, located and grouped mismatches and, without
/// `module`, the batch checks, the history and last-diff.json. Throws when the recording holds
/// no case.
DiffOutcome compare_recording(const DiffRequest& request);

/// The part of `compare_recording` after the driver: loosening, location, grouping and, without
/// `module`, the batch checks, the history and last-diff.json with the port's `fingerprint`
/// taken before the driver ran.
DiffOutcome finish_comparison(const DiffRequest& request, DiffOutcome outcome,
                              const std::string& fingerprint);

/// `compare_recording` under the crate's recording lock, with at most 20 mismatch examples per
/// list. The entry of every command that needs a verdict.
DiffOutcome diff_crate_locked(const DiffRequest& request);

/// The same, also giving the one pass over cases.jsonl that the driver's counts were checked
/// against, for the verification and the comparison summary to reuse.
DiffOutcome diff_crate_locked(const DiffRequest& request,
                              std::optional<recording::CaseScan>& cases);

/// `diff_crate_locked`, also giving the per-function counts of the recording with every
/// mismatch counted before the examples are cut: what a bench marks its failing rows from.
std::pair<DiffOutcome, std::map<std::string, harness::FunctionCount>> diff_crate_counted(
    const DiffRequest& request);

/// The diff `enable` runs before it switches a unit on, with the per-function counts of the
/// recording; refused when cases.jsonl changed while the diff ran.
std::pair<DiffOutcome, std::map<std::string, harness::FunctionCount>> diff_for_enable(
    const DiffRequest& request);

/// Keeps the first `kMismatchExamples` of `mismatches` and of each batch's mismatches.
void cut_mismatch_examples(DiffOutcome& outcome);

}  // namespace zelvane::diffing
