// Writes under a repository's rust/ folder that stay inside the repository and land whole:
// the path test through links, the refusal check before a write and the replacement of a file
// through a temporary file beside it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::obligations {

/// Whether `root`/`rel`, followed through links, stays inside `real_root` (the root already
/// made canonical). A path that cannot be resolved (missing, a link to nothing) counts as inside.
bool resolves_inside_root(const std::filesystem::path& real_root, const std::filesystem::path& root,
                          std::string_view rel);

/// Throws "rust is a link that leaves the repository or not a folder: nothing is written" or
/// "{rel} is a link that leaves the repository or not a regular file: nothing is written" when
/// rust/ or the target exists and is not a folder (or file) inside the repository.
void check_rust_write_target(const std::filesystem::path& root, std::string_view rel);

/// 16 fresh temporary names for a write of the file `file_name`:
/// ".{name}.{pid}.{nanoseconds}.{counter}.tmp".
std::vector<std::string> temp_file_candidates(std::string_view file_name);

/// Replaces `root`/`rel` with `contents` through a new temporary file in the same folder (created
/// with the missing folders), synced and renamed over the target. Throws "could not create {}: {}",
/// "could not write {}: {}" or "{} has no folder"; the target then keeps its old content.
void write_through_temp_file(const std::filesystem::path& root, std::string_view rel,
                             std::string_view contents);

/// `check_rust_write_target`, then `write_through_temp_file`.
void write_rust_file_checked(const std::filesystem::path& root, std::string_view rel,
                             std::string_view contents);

}  // namespace zelvane::obligations
