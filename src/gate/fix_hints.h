// The fix that a failing gate row suggests when its own check set none: a hint chosen by the
// row's name, ending with the command to run next.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

/// `fix` with the crate folder, which the checks write as an absolute path, named as the user's
/// shell reaches it from `cwd`, where the gate ran (".", "rust/x-rs", "../x-rs"), when `cwd` is
/// the repository `root` or a folder inside it; unchanged when `cwd` is outside the repository.
std::string fix_from_working_folder(std::string_view fix, const std::filesystem::path& crate_dir,
                                    const std::filesystem::path& root,
                                    const std::filesystem::path& cwd);

}  // namespace zelvane::gate
