// The gate row `runtime`: the port computes its results itself, without running or reading the
// original or the recording, at build time or at run time.
#pragma once

#include <filesystem>

#include "gate/report.h"
#include "model/manifest.h"

namespace zelvane::gate {

/// The row "runtime": reads the crate's Cargo.toml and build.rs, follows up to 20 path
/// dependencies, and scans the Rust files of the crate and of those dependencies for programs
/// started, libraries loaded, files included from outside the crate or from the recording, and
/// lookups of where the crate lives. Findings in tests/, benches/ and examples/ only inform.
Check check_runtime(const std::filesystem::path& crate_dir, const model::Manifest& manifest);

}  // namespace zelvane::gate
