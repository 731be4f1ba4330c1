// Canonical paths and the component-wise containment test that decides whether a path stays
// inside a repository.
#pragma once

#include <filesystem>

namespace zelvane::paths {

/// The canonical form of `path`: absolute, with every link resolved. Throws the operating
/// system's error (for example for a path that does not exist).
std::filesystem::path canonical_path(const std::filesystem::path& path);

/// True when `path` begins with `prefix`, comparing whole components as written: `/repo` is a
/// prefix of `/repo` and `/repo/a`, not of `/repo-old`.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);

/// True unless both `repo` and `repo/relative` can be made canonical and the second does not
/// lie inside the first. A path that cannot be resolved (a missing file) counts as inside.
bool stays_inside_repo(const std::filesystem::path& repo, const std::filesystem::path& relative);

}  // namespace zelvane::paths
