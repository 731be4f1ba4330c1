// The repository context of a walk: the .gitignore rules of the folders between the enclosing
// git repository's root and the walk's root, which a walk below the git root must still honour.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paths/gitignore.h"
#include "paths/walk_entry.h"

namespace zelvane::paths {

/// The ignore rules that lie above a walk's root.
struct GitContext {
  std::filesystem::path start;             // the walk root as the caller gave it
  std::filesystem::path canonical_start;   // its canonical form
  std::vector<GitignoreMatcher> matchers;  // from the git root down to the start's parent
  std::vector<std::string> prefixes;       // per matcher: `canonical_start` relative to its folder
  // Per matcher: its rules taken below the start (GitignoreMatcher::below), which match a walk's
  // paths without the prefix put before them; none where its rules do not allow that.
  std::vector<std::optional<GitignoreMatcher>> below_start;

  /// Decides `relative` (a path below `start`, `/`-separated): the nearest matcher whose rules
  /// decide wins; None when none does.
  IgnoreMatch match(std::string_view relative, bool is_dir) const;
};

/// Climbs from `start` to the enclosing git repository (the nearest folder holding `.git`) and
/// gathers the .gitignore rules between it and `start`. Nothing when `start` cannot be resolved,
/// holds `.git` itself, lies in no git repository, or no folder above it has rules.
std::optional<GitContext> find_repo_root(const std::filesystem::path& start);

/// The nearest folder at or above `canonical_start` that holds a `.git` entry.
std::optional<std::filesystem::path> find_git_root(const std::filesystem::path& canonical_start);

/// True when `entry` stays in the walk under the context's rules; the walk root always stays.
bool gitignore_allows(const GitContext& context, const WalkEntry& entry);

}  // namespace zelvane::paths
