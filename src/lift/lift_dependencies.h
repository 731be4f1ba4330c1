// The crates a lift takes along besides the unit crates: the local crates they depend on by
// path, inside the repository.
#pragma once

#include <filesystem>
#include <vector>

namespace zelvane::front_door {

/// The folders that `crates` reach through `path` entries of their dependencies,
/// dev-dependencies and build-dependencies, directly or through other such folders; only those
/// inside `repo_root` (canonical), never one of `crates`, each once, sorted by path. Never
/// fails: unreadable or malformed manifests and paths that do not resolve are skipped.
std::vector<std::filesystem::path> local_path_dependencies(
    const std::vector<std::filesystem::path>& crates, const std::filesystem::path& repo_root);

}  // namespace zelvane::front_door
