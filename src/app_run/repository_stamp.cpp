#include "app_run/repository_stamp.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

#include "base/error.h"
#include "base/text.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxDepth = 64;

// Folders that hold no user data but what toolchains and interpreters write while a program
// starts: installed packages, build outputs and caches.
constexpr std::array<std::string_view, 12> kToolFolders = {
    ".git",  "__pycache__", "node_modules", ".gradle", ".build",        "target",
    "build", ".next",       ".cache",       ".tox",    ".pytest_cache", ".mypy_cache"};

bool skipped_folder(const fs::path& relative) {
  const std::string name = relative.filename().string();
  if (std::ranges::find(kToolFolders, name) != kToolFolders.end()) return true;
  const std::string text = relative.generic_string();
  if (text == "rust") return true;
  // The cases folder of a spec app, and the copies a recording stages beside it.
  return text == "spec/cases" || text.starts_with("spec/cases.");
}

void stamp_folder(const fs::path& root, const fs::path& relative, int depth,
                  RepositoryStamps& stamps) {
  if (depth > kMaxDepth) return;
  std::error_code ec;
  fs::directory_iterator it(relative.empty() ? root : root / relative, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = relative / it->path().filename();
    const fs::file_status status = it->symlink_status(ec);
    if (ec) continue;
    if (fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      if (!skipped_folder(entry)) stamp_folder(root, entry, depth + 1, stamps);
      continue;
    }
    if (entry.extension() == ".pyc") continue;
    if (std::optional<FileStamp> stamp = file_mtime(root / entry)) stamps.emplace(entry, *stamp);
  }
}

}  // namespace

RepositoryStamps stamp_repository(const fs::path& root) {
  RepositoryStamps stamps;
  stamp_folder(root, fs::path(), 0, stamps);
  return stamps;
}

std::vector<std::string> repository_changes(const RepositoryStamps& before,
                                            const RepositoryStamps& after, std::size_t limit) {
  std::vector<std::string> changed;
  std::vector<std::string> added;
  for (const auto& [path, stamp] : before) {
    const auto found = after.find(path);
    if (found == after.end())
      changed.push_back(path.generic_string() + " (removed)");
    else if (found->second.length != stamp.length || found->second.modified != stamp.modified)
      changed.push_back(path.generic_string() + " (changed)");
  }
  for (const auto& [path, stamp] : after)
    if (!before.contains(path)) added.push_back(path.generic_string() + " (added)");
  changed.insert(changed.end(), added.begin(), added.end());
  if (changed.size() > limit) {
    const std::size_t more = changed.size() - limit;
    changed.resize(limit);
    changed.push_back(fmt::format("and {} more", more));
  }
  return changed;
}

void refuse_repository_changes(const RepositoryStamps& before, const RepositoryStamps& after,
                               std::string_view what, std::string_view advice) {
  const std::vector<std::string> changes = repository_changes(before, after);
  if (changes.empty()) return;
  bail(
      "{} changed the repository: {}. A run must leave the user's files as they are and start "
      "from the same files each time; {}",
      what, join(changes, ", "), advice);
}

}  // namespace zelvane::app_record
