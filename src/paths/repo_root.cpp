/*
 * Finds the git repository around a walk's root and applies the ignore rules lying above that
 * root. The search climbs to the git root, gathers the matchers and prepares two forms of each;
 * matching then asks them from the nearest folder outwards.
 */
#include "paths/repo_root.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "paths/canonical.h"

namespace zelvane::paths {

namespace fs = std::filesystem;

namespace {

// Any kind of entry counts, a file as well as a folder; a failed stat counts as none.
bool holds_git(const fs::path& folder) {
  struct stat info;
  return ::stat((folder / ".git").c_str(), &info) == 0;
}

}  // namespace

IgnoreMatch GitContext::match(std::string_view relative, bool is_dir) const {
  std::string path;
  for (size_t i = matchers.size(); i-- > 0;) {
    IgnoreMatch decided;
    if (i < below_start.size() && below_start[i]) {
      if (below_start[i]->empty()) continue;
      decided = below_start[i]->match(relative, is_dir);
    } else {
      // With rules in /r and a start of /r/a/b, the path c.o is matched as a/b/c.o.
      path.assign(prefixes[i]).append("/").append(relative);
      decided = matchers[i].match(path, is_dir);
    }
    if (decided != IgnoreMatch::None) return decided;
  }
  return IgnoreMatch::None;
}

std::optional<fs::path> find_git_root(const fs::path& canonical_start) {
  for (fs::path folder = canonical_start;; folder = folder.parent_path()) {
    if (holds_git(folder)) return folder;
    // The root is its own parent, so without this stop the climb would never end.
    if (!folder.has_relative_path()) return std::nullopt;
  }
}

std::optional<GitContext> find_repo_root(const fs::path& start) {
  std::error_code ec;
  const fs::path canonical_start = fs::canonical(start, ec);
  if (ec || holds_git(canonical_start) || !canonical_start.has_relative_path()) {
    return std::nullopt;
  }
  const std::optional<fs::path> git_root = find_git_root(canonical_start.parent_path());
  if (!git_root) return std::nullopt;
  std::vector<GitignoreMatcher> matchers = ancestor_gitignore_rules(*git_root, canonical_start);
  if (matchers.empty()) return std::nullopt;
  // match reads from the back, so the nearest folder must come last.
  std::reverse(matchers.begin(), matchers.end());
  GitContext context{start, canonical_start, std::move(matchers), {}, {}};
  // Fills both lists in matcher order, since match uses one index for all three.
  for (const GitignoreMatcher& matcher : context.matchers) {
    context.prefixes.push_back(
        canonical_start.lexically_relative(matcher.folder()).generic_string());
    context.below_start.push_back(matcher.below(context.prefixes.back()));
  }
  return context;
}

bool gitignore_allows(const GitContext& context, const WalkEntry& entry) {
  if (entry.depth == 0) return true;
  return context.match(entry.relative, entry.is_folder()) != IgnoreMatch::Ignore;
}

}  // namespace zelvane::paths
