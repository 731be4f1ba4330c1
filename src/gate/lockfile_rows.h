// The gate's two informative rows about the crate's dependency lock: whether Cargo.lock exists
// and still matches Cargo.toml ("lockfile"), and what an installed advisory scanner reports
// ("advisories"). Both always pass; the warnings are in their details, and a row whose check
// could not run is marked skipped, with the reason.
#pragma once

#include <filesystem>
#include <optional>

#include "gate/report.h"

namespace zelvane::gate {

/// The "lockfile" row; nothing when `cargo metadata` cannot run or runs out of time.
std::optional<Check> check_cargo_lock(const std::filesystem::path& crate_dir);

/// The "advisories" row from `cargo deny`, else `cargo audit`; nothing when neither is on the
/// PATH, or the one found cannot run or runs out of time.
std::optional<Check> check_advisories(const std::filesystem::path& crate_dir);

}  // namespace zelvane::gate
