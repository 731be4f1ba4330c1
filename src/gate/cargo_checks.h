// The four gate rows that ask the Rust toolchain and the port's text whether the crate is in
// shape: "fmt", "clippy", "cargo test" and "unsafe" (every `unsafe` explained by a `// SAFETY:`
// comment above it).
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "gate/report.h"

namespace zelvane::gate {

/// Told the rows made so far each time one more completes.
using RowsDone = std::function<void(std::span<const Check>)>;

/// Runs `cargo fmt --check`, `cargo clippy --all-targets -- -D warnings` and `cargo test --quiet`
/// on the crate with CARGO_TARGET_DIR set to `target_dir`, then scans its sources for `unsafe`.
/// Always the four rows in that order; never fails (a cargo that cannot run fails its row).
/// `on_row`, when given, is handed the rows made so far each time one completes.
std::vector<Check> run_cargo_checks(const std::filesystem::path& crate_dir,
                                    const std::filesystem::path& target_dir,
                                    const RowsDone& on_row = {});

/// `run_cargo_checks` under the crate's batch lock (the in-process mutex and the file lock
/// `<crate>/.zelvane/batch.lock`), after removing a leftover generated batch test, so that two
/// gates or a gate and a batch check never run cargo on one crate at once.
/// When the lock file cannot be taken the checks run without it.
std::vector<Check> run_batch_check_locked(const std::filesystem::path& crate_dir,
                                          const std::filesystem::path& target_dir,
                                          const RowsDone& on_row = {});

/// The excerpt of clippy's standard error a failing "clippy" row shows: from the first line
/// starting with "error" (else "warning"), 15 lines at most; else the last 15 lines.
std::string clippy_excerpt(std::string_view stderr_text);

/// The "unsafe" row over the `.rs` files of the crate folder.
Check check_unsafe(const std::filesystem::path& crate_dir);

}  // namespace zelvane::gate
