#include "front_end/common/probe.h"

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
  Listing* listing = nullptr;
  {
    std::shared_lock reading(shard.lock);
    if (auto it = shard.folders.find(folder); it != shard.folders.end()) listing = it->second.get();
  }
  if (listing == nullptr) {
    std::unique_lock writing(shard.lock);
    // Entries are never removed, so the listing stays where it is after the lock is released.
    auto [it, made] = shard.folders.try_emplace(folder);
    if (made) it->second = std::make_unique<Listing>();
    listing = it->second.get();
  }
  // The first to ask lists the folder; the others asking meanwhile wait for its listing rather
  // than list it again.
  std::call_once(listing->listed, [&] { listing->names = list_folder(folder); });
  return listing->names;
}

FolderNames::Names FolderNames::list_folder(const std::string& folder) {
  Names names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return names;
  names.emplace();
  for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    // The entry's type comes with the listing on most file systems: asking it costs no system
    // call unless the type is unknown.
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
  return names;
}

bool FolderNames::is_answered_root(const std::filesystem::path& root) {
  // The first caller names the root; the once flag orders its write before every later read.
  std::call_once(root_chosen_, [&] { answered_root_ = root.native(); });
  return answered_root_ == root.native();
}

bool FolderNames::file_exists(const std::filesystem::path& root, std::string_view relative) {
  if (!is_answered_root(root)) return look_up(root, relative);
  const std::size_t slash = relative.rfind('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash + 1);
  const std::string_view name = relative.substr(folder.size());
  const FolderState state = folder_state(root, folder);
  if (state.kind == FolderState::Kind::Absent) return false;
  if (state.kind == FolderState::Kind::Listed && !name.empty() && name != "." && name != ".." &&
      *state.names) {
    auto found = (*state.names)->find(name);
    if (found == (*state.names)->end()) return false;
    // A name the listing saw as a plain entry needs no probe; a link is followed by one.
    if (found->second != Entry::Link) return found->second == Entry::Regular;
  }
  return ts::file_exists(root / relative);
}

FolderNames::FolderState FolderNames::folder_state(const std::filesystem::path& root,
                                                   std::string_view relative) {
  StateShard& shard = state_shards_[shard_of(relative)];
  {
    std::shared_lock reading(shard.lock);
    if (auto it = shard.states.find(relative); it != shard.states.end()) return it->second;
  }
  if (!relative.empty()) {
    // The folder's state follows from its parent's and its own name in the parent's listing,
    // as the walk of `look_up` finds it one part after the other.
    const std::string_view inner = relative.substr(0, relative.size() - 1);
    const std::size_t slash = inner.rfind('/');
    const std::string_view parent =
        slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash + 1);
    const std::string_view part = inner.substr(parent.size());
    const FolderState above = folder_state(root, parent);
    if (above.kind != FolderState::Kind::Listed) return above;
    if (part.empty() || part == "." || part == "..") return {};
    // A name that is not there, one for each module an import could name, is not kept: it is
    // found again from its parent's listing.
    if (*above.names && !(*above.names)->contains(part)) return {.kind = FolderState::Kind::Absent};
  }
  // Every part on the way is a name its parent's listing holds (or could not tell): the folder's
  // state is its own listing, under the path `look_up` builds for it.
  std::string folder = root.native();
  std::string_view rest = relative;
  for (std::size_t slash = rest.find('/'); slash != std::string_view::npos;
       slash = rest.find('/')) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folder += rest.substr(0, slash);
    rest.remove_prefix(slash + 1);
  }
  const FolderState state{.kind = FolderState::Kind::Listed, .names = &names_in(folder)};
  std::unique_lock writing(shard.lock);
  shard.states.try_emplace(std::string(relative), state);
  return state;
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
