// What a whole-app run may not do: change the user's repository. The stamps of its files taken
// before and after a run tell whether the original (or a build) wrote, removed or added a file
// there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/stamp.h"

namespace zelvane::app_record {

/// The length and modification time of every file below the repository, by relative path. The
/// walk steps into no link and leaves out `rust` (this tool's own folder), the cases folder
/// `spec/cases` with its staging siblings, `*.pyc` files, and the folders toolchains write while
/// a program starts (`.git`, `node_modules`, `__pycache__`, build outputs such as `target`,
/// `build`, `.gradle`, `.build`, `.next`, and caches such as `.cache`, `.tox`, `.pytest_cache`,
/// `.mypy_cache`) at any depth.
using RepositoryStamps = std::map<std::filesystem::path, FileStamp>;
RepositoryStamps stamp_repository(const std::filesystem::path& root);

/// The files that differ between two stamps, changed or removed ones first, each as its
/// relative path with " (changed)", " (removed)" or " (added)"; at most `limit` of them and a
/// last "and {} more".
std::vector<std::string> repository_changes(const RepositoryStamps& before,
                                            const RepositoryStamps& after, std::size_t limit = 8);

/// The repository as the runs found it: the stamps of its files and, for as many of them as
/// `kKeptBytesLimit` allows in path order, their bytes and permission bits, from which what a
/// run changed is put back.
struct KeptFile {
  std::string bytes;
  std::filesystem::perms perms = std::filesystem::perms::none;
};
struct RepositorySnapshot {
  std::filesystem::path root;
  RepositoryStamps stamps;
  std::map<std::filesystem::path, KeptFile> kept;
};

/// The most bytes a snapshot keeps; a file past it is named, but not put back, when a run
/// changes or removes it.
inline constexpr std::uint64_t kKeptBytesLimit = 64ull << 20;

/// The stamps of `root` (as `stamp_repository` takes them) and the bytes of its files within
/// `limit`.
RepositorySnapshot snapshot_repository(const std::filesystem::path& root,
                                       std::uint64_t limit = kKeptBytesLimit);

/// Where the versions of the files a refused run left are kept, below the repository.
inline constexpr std::string_view kRunLeftoversFolder = "rust/.app-record/changed";

/// What a run that changed the repository tells the user to do, made from the paths it changed
/// (relative to the repository), without a final full stop.
using ChangeAdvice = std::function<std::string(const std::vector<std::filesystem::path>& changed)>;

/// Which runs changed the repository, for `change_advice`.
struct ChangeSource {
  /// A replay's runs (true) or a recording's.
  bool replay = false;
  std::filesystem::path root;
  /// The `--fresh` paths each run had a copy of in its working folder.
  std::vector<std::string> fresh;
  /// The command words that start the original.
  std::vector<std::string> run;
  /// True when the runs were those of a build (`--build`), which may be the front door.
  bool build = false;
};

/// The advice for runs of `source`: "nothing was recorded" or "the replay has no verdict", then
/// for the changed paths that are no `--fresh` path, the advice to give them with `--fresh` and
/// what to do for a program that writes beside its own source or at an absolute path, which
/// `--fresh` cannot help; for changed paths that are `--fresh` paths, what wrote the
/// repository's file rather than the run's copy: a front door whose `rust/app/src/original.rs`
/// still points a word of the original's command at the repository, else the program itself.
ChangeAdvice change_advice(ChangeSource source);

/// When the repository differs from `before`, puts back what it can and throws "{what} changed
/// the repository: {changes}. A run must leave the user's files as they are and start from the
/// same files each time; {advice}. " and what became of the files: put back as they were (the
/// versions the runs left, of changed and added files, moved to a fresh folder below
/// `kRunLeftoversFolder`, so that nothing written meanwhile is lost), or, for a file the
/// snapshot did not keep or that cannot be put back safely, named with its reason and left for
/// the user to put back by hand.
void refuse_repository_changes(const RepositorySnapshot& before, std::string_view what,
                               const ChangeAdvice& advice);

}  // namespace zelvane::app_record
