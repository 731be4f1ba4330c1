#include "languages/ts/front/probe.h"

#include <sys/stat.h>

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

bool file_exists_under(const std::filesystem::path& root, std::string_view relative) {
  // The text `root / relative` would hold: a separator goes between them unless the root is
  // empty or ends in one.
  const std::string& base = root.native();
  std::string joined;
  if (!relative.starts_with('/')) {
    joined.reserve(base.size() + 1 + relative.size());
    joined.append(base);
    if (!joined.empty() && joined.back() != '/') joined += '/';
  }
  joined += relative;
  struct stat info;
  return ::stat(joined.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

const FolderNames::Names& FolderNames::names_in(const std::string& folder) {
  FolderShard& shard = folder_shards_[shard_of(folder)];
  {
    std::shared_lock reading(shard.lock);
    if (auto it = shard.folders.find(folder); it != shard.folders.end()) return it->second;
  }
  Names names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (!ec) {
    names.emplace();
    for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
      // The entry's type comes with the listing on most file systems: asking it costs no
      // system call unless the type is unknown.
      std::error_code type_ec;
      Entry entry = Entry::Link;
      if (!it->is_symlink(type_ec) && !type_ec) {
        const bool regular = it->is_regular_file(type_ec);
        if (!type_ec) entry = regular ? Entry::Regular : Entry::Other;
      }
      names->emplace(it->path().filename().native(), entry);
    }
    // A listing cut short proves nothing about the names it did not reach.
    if (ec) names.reset();
  }
  std::unique_lock writing(shard.lock);
  // Entries are never removed, so the reference stays valid after the lock is released.
  return shard.folders.try_emplace(folder, std::move(names)).first->second;
}

bool FolderNames::is_answered_root(const std::filesystem::path& root) {
  // The first caller names the root; the once flag orders its write before every later read.
  std::call_once(root_chosen_, [&] { answered_root_ = root.native(); });
  return answered_root_ == root.native();
}

bool FolderNames::file_exists(const std::filesystem::path& root, std::string_view relative) {
  if (!is_answered_root(root)) return look_up(root, relative);
  AnswerShard& shard = answer_shards_[shard_of(relative)];
  {
    std::shared_lock reading(shard.lock);
    if (auto it = shard.answers.find(relative); it != shard.answers.end()) return it->second;
  }
  const bool found = look_up(root, relative);
  std::unique_lock writing(shard.lock);
  shard.answers.try_emplace(std::string(relative), found);
  return found;
}

bool FolderNames::look_up(const std::filesystem::path& root, std::string_view relative) {
  // The folders are named by plain strings: building paths would cost more than the lookups.
  std::string folder = root.native();
  std::string_view rest = relative;
  for (std::size_t slash = rest.find('/'); slash != std::string_view::npos;
       slash = rest.find('/')) {
    std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") break;
    const Names& names = names_in(folder);
    if (names && !names->contains(part)) return false;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folder += part;
    rest.remove_prefix(slash + 1);
  }
  if (rest.find('/') == std::string_view::npos && !rest.empty() && rest != "." && rest != "..") {
    const Names& names = names_in(folder);
    if (names) {
      auto found = names->find(rest);
      if (found == names->end()) return false;
      // A name the listing saw as a plain entry needs no probe; a link is followed by one.
      if (found->second != Entry::Link) return found->second == Entry::Regular;
    }
  }
  return ts::file_exists(root / relative);
}

}  // namespace zelvane::ts
