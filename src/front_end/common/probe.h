// Quiet file-system probes of the readers that look up module files: a path that cannot be
// examined counts as absent.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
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
  // Not noexcept: the standard maps then keep each key's hash in its entry, so a search
  // compares hashes before texts and hashes no key but its own (with a hash that cannot throw
  // they hash again the keys of a bucket to find where it ends).
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };
  using Names = std::optional<std::unordered_map<std::string, Entry, NameHash, std::equal_to<>>>;
  // The names in `folder`; none when it cannot be listed.
  const Names& names_in(const std::string& folder);
  // The names in `folder` as listed now.
  static Names list_folder(const std::string& folder);
  // A folder's names, listed once by the first to ask.
  struct Listing {
    std::once_flag listed;
    Names names;
  };
  // `file_exists` asked of the listings and the file system, without the folders kept below.
  bool look_up(const std::filesystem::path& root, std::string_view relative);

  // What the listings say of a folder `relative` names below the root (as the part of a path up
  // to and with its last `/`, empty for the root itself): a folder on its way lacks the next
  // name, so nothing is in it; its way holds an empty part, "." or "..", which only a probe can
  // follow; or its listing, none when it cannot be listed.
  struct FolderState {
    enum class Kind { Absent, Probe, Listed } kind = Kind::Probe;
    const Names* names = nullptr;
  };
  // The state of `relative` below the root of the first call, as the walk of `look_up` finds
  // it; a listed state is kept for the next paths in the folder.
  FolderState folder_state(const std::filesystem::path& root, std::string_view relative);

  // The listings and the kept folder states are split over shards by a hash of their key, each
  // with its own lock: the workers of one run ask at once, mostly of different folders, and one
  // lock for all of them kept most of the workers waiting. Each shard has cache lines of its
  // own: taking a lock writes its line, and a map sharing it with the lock of another shard
  // would be read again from another core at every lookup.
  static constexpr std::size_t kShards = 64;
  struct alignas(64) FolderShard {
    std::shared_mutex lock;
    std::unordered_map<std::string, std::unique_ptr<Listing>, NameHash, std::equal_to<>> folders;
  };
  struct alignas(64) StateShard {
    std::shared_mutex lock;
    std::unordered_map<std::string, FolderState, NameHash, std::equal_to<>> states;
  };
  static std::size_t shard_of(std::string_view key) noexcept {
    // The low bits pick the bucket inside a shard's map; the shard takes higher ones.
    return (NameHash{}(key) >> 20) % kShards;
  }
  // Whether `root` is the root of the first call, which the kept states are found under.
  bool is_answered_root(const std::filesystem::path& root);

  std::array<FolderShard, kShards> folder_shards_;
  // The listed states of the folders asked of so far below the root of the first call, by
  // relative path: a path is then answered at the cost of a lookup of its folder and one of its
  // name in that folder's listing. Kept by folder rather than by path, and only for folders that
  // may be there, they stay few, and so quick to find, where the imports of a large tree ask of
  // many paths. Folders below another root are not kept.
  std::once_flag root_chosen_;
  std::string answered_root_;
  std::array<StateShard, kShards> state_shards_;
};

}  // namespace zelvane::ts
