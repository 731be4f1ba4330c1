// Quiet file-system probes of the TS/JS readers: a path that cannot be examined counts as absent.
#pragma once

#include <array>
#include <filesystem>
#include <mutex>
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

  // The listings and the answers are split over shards by a hash of their key, each with its
  // own lock: the workers of one run ask at once, mostly of different folders and modules, and
  // one lock for all of them kept most of the workers waiting.
  static constexpr std::size_t kShards = 64;
  struct FolderShard {
    std::shared_mutex lock;
    std::unordered_map<std::string, Names, NameHash, std::equal_to<>> folders;
  };
  struct AnswerShard {
    std::shared_mutex lock;
    std::unordered_map<std::string, bool, NameHash, std::equal_to<>> answers;
  };
  static std::size_t shard_of(std::string_view key) noexcept {
    // The low bits pick the bucket inside a shard's map; the shard takes higher ones.
    return (NameHash{}(key) >> 20) % kShards;
  }
  // Whether `root` is the root of the first call, which the kept answers are found under.
  bool is_answered_root(const std::filesystem::path& root);

  std::array<FolderShard, kShards> folder_shards_;
  // The answers given so far below the root of the first call, by relative path: the imports
  // of many files name the same few modules, which are looked up again at the cost of one hash
  // of the relative path. Paths below another root are not kept.
  std::once_flag root_chosen_;
  std::string answered_root_;
  std::array<AnswerShard, kShards> answer_shards_;
};

}  // namespace zelvane::ts
