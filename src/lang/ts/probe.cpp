/*
 * Answers whether files exist, using remembered folder listings to rule out missing paths before
 * the file system is asked. `FolderNames::file_exists` walks the relative path folder by folder
 * through `names_in`, which lists a folder on first demand and shares the result under one lock. A
 * listing can only prove absence: a name that is present still goes to the real probe.
 */
#include "lang/ts/probe.h"

#include <mutex>

namespace zelvane::ts {

bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool folder_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

const FolderNames::Names& FolderNames::names_in(const std::filesystem::path& folder) {
  {
    std::shared_lock reading(lock_);
    if (auto it = folders_.find(folder.native()); it != folders_.end()) return it->second;
  }
  // The folder is listed with no lock held, so two threads may both list it; `try_emplace` keeps
  // the first result stored.
  Names names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (!ec) {
    names.emplace();
    for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
      names->insert(it->path().filename().native());
    }
    // A listing cut short proves nothing about the names it did not reach.
    if (ec) names.reset();
  }
  std::unique_lock writing(lock_);
  // Entries are never removed, so the reference stays valid after the lock is released.
  return folders_.try_emplace(folder.native(), std::move(names)).first->second;
}

bool FolderNames::file_exists(const std::filesystem::path& root, std::string_view relative) {
  std::filesystem::path folder = root;
  std::string_view rest = relative;
  for (std::size_t slash = rest.find('/'); slash != std::string_view::npos;
       slash = rest.find('/')) {
    std::string_view part = rest.substr(0, slash);
    // A listing does not hold these parts, so the walk stops. For "a/../b.ts", `rest` is then
    // "../b.ts", whose slash also skips the check of the last name.
    if (part.empty() || part == "." || part == "..") break;
    const Names& names = names_in(folder);
    if (names && !names->contains(std::string(part))) return false;
    folder /= part;
    rest.remove_prefix(slash + 1);
  }
  if (rest.find('/') == std::string_view::npos && !rest.empty() && rest != "." && rest != "..") {
    const Names& names = names_in(folder);
    if (names && !names->contains(std::string(rest))) return false;
  }
  return ts::file_exists(root / relative);
}

}  // namespace zelvane::ts
