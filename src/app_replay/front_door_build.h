// Building the front door crate `rust/app` with cargo and finding its executable.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zelvane::app_record {

/// The path of the executable that cargo's JSON messages `messages` (one per line) name last;
/// none when no artifact has one. Lines that are not JSON objects are passed over.
std::optional<std::filesystem::path> built_executable(std::string_view messages);

/// Runs `cargo build` on `<crate_dir>/Cargo.toml` with `ZELVANE_REPO` set to the canonical
/// folder two above the crate and `CARGO_TARGET_DIR` set to `target_dir` when given; returns the
/// path of the executable it built. Throws "running cargo" over the start failure,
/// "cargo build in {} failed:\n{}" (the crate folder, cargo's error output) and "cargo built no
/// binary".
std::filesystem::path cargo_build_app_binary(
    const std::filesystem::path& crate_dir, const std::optional<std::filesystem::path>& target_dir);

}  // namespace zelvane::app_record
