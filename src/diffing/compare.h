// One comparison of the port with the recording: the driver's replay, the loosening of the
// comparison, the located and grouped mismatches, the history and last-diff.json.
#pragma once

#include "harness/diff_driver.h"
#include "model/diff_outcome.h"

namespace zelvane::diffing {

using harness::DiffRequest;
using model::DiffOutcome;

/// `outcome` with this run's loosening applied (float tolerance, key order, known differences)
/// and every loosening explained in its notes. Throws on an invalid tolerance or an unreadable
/// known-diffs.jsonl.
DiffOutcome effective_loosening(const DiffRequest& request, DiffOutcome outcome);

/// The full report of one diff: driver, loosening, located and grouped mismatches and, without
/// `module`, the batch checks, the history and last-diff.json. Throws when the recording holds
/// no case.
DiffOutcome compare_recording(const DiffRequest& request);

/// `compare_recording` under the crate's recording lock, with at most 20 mismatch examples per
/// list. The entry of every command that needs a verdict.
DiffOutcome diff_crate_locked(const DiffRequest& request);

}  // namespace zelvane::diffing
