// Which differences a diff accepts beyond exact equality: floats within a tolerance, object key
// order, and the known differences, each explained in the report's notes.
#pragma once

#include <vector>

#include "harness/diff_driver.h"
#include "json/value.h"
#include "model/diff_outcome.h"

namespace zelvane::diffing {

/// `outcome` with this run's loosening applied (float tolerance, key order, known differences)
/// and every loosening or weaker comparison explained in its notes. Throws on a tolerance
/// outside [0, 1) and on an unreadable known-diffs.jsonl.
model::DiffOutcome effective_loosening(const harness::DiffRequest& request,
                                       model::DiffOutcome outcome);

/// Removes every mismatch whose `expected` and `actual` (null when missing) are loosely equal,
/// keeping the order of the others; answers how many were removed.
std::size_t drop_loosely_equal_mismatches(std::vector<json::Value>& mismatches, double tolerance,
                                          bool ignore_order);

/// Equal, except that two numbers of which one is a float may differ by `tolerance` relative to
/// the larger magnitude (never less than absolute below 1), and object keys may come in another
/// order when `ignore_order`. Two integers never loosen, nor do an integer and a float of the
/// same value.
bool loosely_equal(const json::Value& a, const json::Value& b, double tolerance, bool ignore_order);

}  // namespace zelvane::diffing
