// Quiet file-system probes of the TS/JS readers: a path that cannot be examined counts as absent.
#pragma once

#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zelvane::ts {

/// Whether `path` is an existing regular file (links followed).
bool file_exists(const std::filesystem::path& path);

/// Whether `path` is an existing folder (links followed).
bool folder_exists(const std::filesystem::path& path);

/// Whether `root / relative` is an existing regular file, as `file_exists` says, joining the
/// two as texts rather than as paths (an absolute `relative` stands alone, as with `/`).
bool file_exists_under(const std::filesystem::path& root, std::string_view relative);

/// The entry names of the folders probed so far, each folder listed once, so that probing many
/// paths that do not exist costs no system call each. Safe to share between threads; meant for
/// one run over files that do not change meanwhile.
class FolderNames {
 public:
  /// Whether `root/relative` is an existing regular file, as `file_exists` says; false without
  /// asking the file system when a folder on the way lacks the next name. `relative` is a
  /// `/`-separated path below `root`.
  bool file_exists(const std::filesystem::path& root, std::string_view relative);

 private:
  // What the listing's own entry says of a name: a regular file, something else that is not a
  // link, or a link (or an entry of unknown type) whose target only a probe can tell.
  enum class Entry { Regular, Other, Link };
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
      return std::hash<std::string_view>{}(name);
    }
  };
  using Names = std::optional<std::unordered_map<std::string, Entry, NameHash, std::equal_to<>>>;
  // The names in `folder`; none when it cannot be listed.
  const Names& names_in(const std::string& folder);
  // `file_exists` asked of the listings and the file system, without the answers kept below.
  bool look_up(const std::filesystem::path& root, std::string_view relative);

  std::shared_mutex lock_;
  std::unordered_map<std::string, Names> folders_;
  // The answers given so far below `answered_root_`, the root of the first call, by relative
  // path: the imports of many files name the same few modules, which are looked up again at
  // the cost of one hash of the relative path. Paths below another root are not kept.
  std::optional<std::string> answered_root_;
  std::unordered_map<std::string, bool, NameHash, std::equal_to<>> answers_;
};

}  // namespace zelvane::ts
