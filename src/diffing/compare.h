// One comparison of the port with the recording: the driver's replay, the loosening of the
// comparison, the located and grouped mismatches, the history and last-diff.json.
#pragma once

#include "diffing/loosening.h"
#include "harness/diff_driver.h"
#include "model/diff_outcome.h"

namespace zelvane::diffing {

using harness::DiffRequest;
using model::DiffOutcome;

/// The full report of one diff: driver, loosening, located and grouped mismatches and, without
/// `module`, the batch checks, the history and last-diff.json. Throws when the recording holds
/// no case.
DiffOutcome compare_recording(const DiffRequest& request);

/// `compare_recording` under the crate's recording lock, with at most 20 mismatch examples per
/// list. The entry of every command that needs a verdict.
DiffOutcome diff_crate_locked(const DiffRequest& request);

}  // namespace zelvane::diffing
