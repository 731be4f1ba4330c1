// The `refresh` command: after the port's signatures changed, every file that calls into
// `src/port.rs` is generated again from it; `src/port.rs`, README.md and .gitignore are never
// touched, and the user's Cargo.toml keeps what it can.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "model/manifest.h"

namespace zelvane::bridge {

/// Brings the manifest up to date (with the batch classes of `batch_values` added) and runs
/// `refresh_crate`; on failure the manifest gets its bytes from before the run back.
model::Refreshed refresh_manifest(const std::filesystem::path& crate_dir,
                                  const std::vector<std::string>& batch_values);

/// Regenerates the crate's bindings and Cargo.toml from `src/port.rs`; files are written in list
/// order, so a failure part-way leaves the earlier ones regenerated.
model::Refreshed refresh_crate(const std::filesystem::path& crate_dir);

/// Runs `zelvane refresh`: refreshes and prints what was regenerated.
int refresh_command(const cli::Refresh& options);

}  // namespace zelvane::bridge
