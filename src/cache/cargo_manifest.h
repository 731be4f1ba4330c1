// What the shared target folder needs to know from a crate's Cargo.toml: the names cargo files
// its build state under, and the kinds of library it builds.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelvane::cache {

/// The names cargo files the crate's build state under: the package name, followed by the
/// library name (`lib.name`, else the package name with `-` turned into `_`) when the two
/// differ; empty for a crate with a path dependency inside itself (in `dependencies`,
/// `dev-dependencies` or `build-dependencies`, at the top or under `target.<platform>`).
/// Nothing when the crate's Cargo.toml cannot be read or parsed or names no package.
std::optional<std::vector<std::string>> read_cargo_package_name(
    const std::filesystem::path& crate_dir);

/// The crate's `lib.crate-type` texts; `["lib"]` when it sets none; nothing when Cargo.toml
/// cannot be read or parsed or `crate-type` is not an array.
std::optional<std::vector<std::string>> read_library_kinds(const std::filesystem::path& crate_dir);

}  // namespace zelvane::cache
