// What every audit entry about a unit crate holds: its repository, unit, crate and folder, and the
// counts of its last diff.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ledgers/audit_log.h"

namespace zelvane::ledgers {

/// The repository root and a blank entry carrying the crate's unit, crate name and folder
/// (relative to the root); nothing when the crate folder or its manifest cannot be read.
std::optional<std::pair<std::filesystem::path, Entry>> prepare_crate_entry(
    const std::filesystem::path& crate_dir);

/// `path` as an entry holds it: relative to `root` with "/" separators when it lies under it,
/// else the "../" form.
std::string repo_relative_display(const std::filesystem::path& root,
                                  const std::filesystem::path& path);

/// The passed and total counts of the last line of `<crate>/.zelvane/diff-history.jsonl`;
/// nothing when the file, its last line or those counts are missing.
std::optional<Count> last_diff_counts(const std::filesystem::path& crate_dir);

}  // namespace zelvane::ledgers
