/*
 * Resolves paths through the file system and decides containment on the canonical forms. Both
 * sides are made canonical before they reach path_starts_with, which compares components as text
 * and knows nothing of links. The file system calls report through an error_code, so each function
 * gives a failed lookup its own meaning: an error, a pass or a refusal.
 */
#include "paths/canonical.h"

#include <system_error>

#include "base/error.h"

namespace zelvane::paths {

namespace fs = std::filesystem;

fs::path canonical_path(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) throw Error::from_code(ec);
  return resolved;
}

bool path_starts_with(const fs::path& path, const fs::path& prefix) {
  auto it = path.begin();
  for (const fs::path& part : prefix) {
    if (part.empty()) continue;  // a trailing separator
    // A path that runs out first fails too: `/a` does not start with `/a/b`.
    if (it == path.end() || *it != part) return false;
    ++it;
  }
  return true;
}

bool stays_inside_repo(const fs::path& repo, const fs::path& relative) {
  std::error_code ec;
  const fs::path canonical_repo = fs::canonical(repo, ec);
  if (ec) return true;
  const fs::path canonical_target = fs::canonical(repo / relative, ec);
  if (ec) return true;
  return path_starts_with(canonical_target, canonical_repo);
}

void refuse_links_leaving_repo(const fs::path& root, const fs::path& relative) {
  std::error_code ec;
  const fs::path repo = fs::canonical(root, ec);
  if (ec) return;  // the caller's own step reports a repository that is not there
  // Built on `root` as given, not on its canonical form, so a refusal names the link under the
  // caller's own spelling.
  fs::path current = root;
  for (const fs::path& part : relative) {
    if (part.empty() || part == ".") continue;
    current /= part;
    const fs::file_status own = fs::symlink_status(current, ec);
    if (ec || !fs::exists(own)) return;  // nothing below a missing entry can be a link
    if (!fs::is_symlink(own)) continue;
    const fs::path target = fs::canonical(current, ec);
    if (ec) bail("{} is a link to nothing: nothing is written", display_path(current));
    if (!path_starts_with(target, repo))
      bail("{} is a link that leaves the repository: nothing is written", display_path(current));
  }
}

}  // namespace zelvane::paths
