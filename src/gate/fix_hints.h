// The fix that a failing gate row suggests when its own check set none: a hint chosen by the
// row's name, ending with the command to run next.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gate/report.h"
#include "model/diff_outcome.h"

namespace zelvane::gate {

/// Gives each failing row without a fix the hint for its name; rows that passed, rows that
/// already have a fix and names without a hint are left as they are.
void gate_fix_hint(std::vector<Check>& rows, const std::filesystem::path& crate_dir);

/// The fix of a failing "batch" row from the batch checks' results; nothing when none failed.
std::optional<std::string> batch_check_fix_hint(std::span<const model::BatchDiff> batches,
                                                const std::filesystem::path& crate_dir);

}  // namespace zelvane::gate
