// The gate row `ported`: no placeholder macro and no function that only panics is left in
// `src/port.rs`.
#pragma once

#include <filesystem>

#include "gate/report.h"

namespace zelvane::gate {

/// The row "ported" for the crate's `src/port.rs`; a file that cannot be read fails the row.
Check check_ported(const std::filesystem::path& crate_dir);

}  // namespace zelvane::gate
