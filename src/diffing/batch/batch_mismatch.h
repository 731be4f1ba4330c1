// One failing case of a custom batch-index check, in one line, and the lines of a list of checks.
#pragma once

#include <span>
#include <string>

#include "json/value.h"
#include "model/diff_outcome.h"

namespace zelvane::diffing {

/// "{index}::rank(...)", "{index}({item} | ...)", "{index}(group ... | ...)" or "{index}: ..."
/// with what was expected and what the port gave; missing members read as defaults.
std::string describe_batch_mismatch(const json::Value& mismatch);

/// One line per check, in order, joined by "\n": the check's line, and for a check that ran and
/// differs "; first: " with its first mismatch.
std::string batch_mismatch_lines(std::span<const model::BatchDiff> batches);

}  // namespace zelvane::diffing
