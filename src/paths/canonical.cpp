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

}  // namespace zelvane::paths
