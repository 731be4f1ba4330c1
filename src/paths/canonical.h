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

/// Refuses a write to `<root>/<relative>` when it, or a folder between `root` and it, is a link
/// that leads out of the repository `root` or to nothing (a write would create its target).
/// Throws "{} is a link that leaves the repository: nothing is written" or "{} is a link to
/// nothing: nothing is written", naming the link. Entries that do not exist yet and links that
/// stay inside the repository pass.
void refuse_links_leaving_repo(const std::filesystem::path& root,
                               const std::filesystem::path& relative);

}  // namespace zelvane::paths
