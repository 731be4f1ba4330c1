// One run of the original (or of a build) on one case: a fresh temporary working folder prepared
// from the snapshot of fresh files and the case's input files, the command started there with
// the case's arguments, standard input and environment, its outputs and changed files captured,
// and the working folder's path turned into "[CWD]" in what it left.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_compare/original_run.h"
#include "base/stamp.h"
#include "model/app_cases.h"
#include "process/command.h"
#include "process/live_children.h"

namespace zelvane::app_record {

/// What a run needs besides the case: the command words, the repository root they are resolved
/// against, the time-out, the effect sinks and database commands, the folder whose contents
/// every run starts from, and the sandbox flag.
struct RunSettings {
  std::vector<std::string> words;
  std::filesystem::path root;
  std::chrono::milliseconds timeout{30'000};
  std::optional<model::EffectsConfig> effects;
  std::optional<std::filesystem::path> fresh;
  bool sandbox = false;
  /// The words resolved against `root` once for every run (`resolve_words_once`); empty when
  /// each run resolves them, as it does with `fresh`, where a word may name the run's own copy.
  std::vector<std::string> resolved_words;
  /// This program's environment, which the runs inherit, read once for every run
  /// (`resolve_words_once`); without it each run reads it.
  std::optional<std::map<std::string, std::string>> environment;
  /// The same, made once (`resolve_words_once`) for runs that are not sandboxed when every entry
  /// of it is a name, "=" and a value: sorted by name, without the journal variable, so that each
  /// run only merges in what it changes.
  std::shared_ptr<const process::SortedEnvironment> sorted_environment;
  /// The PATH a run gets when its case inherits the environment and sets no PATH of its own
  /// (`OriginalWatch::path`); none: the inherited one.
  std::optional<std::string> path;
};

/// While a build other than the original replays a CLI's cases, the original's program is
/// watched: a program of its name, first on the PATH the runs get, notes each start in the run's
/// fallback log and hands over to the real one. So a case the original answered counts as a
/// fallback however the build started it, through the front door's `original::run` or on its
/// own. Nothing is watched when the original's first word is a path or is not found on PATH, or
/// when the build starts with that same program (it would count itself).
class OriginalWatch {
 public:
  OriginalWatch(const std::vector<std::string>& original, const std::vector<std::string>& build);
  OriginalWatch(const OriginalWatch&) = delete;
  OriginalWatch& operator=(const OriginalWatch&) = delete;
  ~OriginalWatch();

  /// The PATH to give the runs, the watching folder first; none when nothing is watched.
  const std::optional<std::string>& path() const { return path_; }

 private:
  std::unique_ptr<process::ListedTemporaryFile> folder_;
  std::optional<std::string> path_;
};

/// Resolves the command words of `settings` once, for all its runs, unless they name fresh
/// paths (`fresh` set), which each run resolves in its own folder; reads the environment the
/// runs inherit once, which nothing changes while they run.
void resolve_words_once(RunSettings& settings);

class RunFolderPool;

/// What a run folder and its working folder looked like when they were made: the fields of their
/// status that any change of their entries, permissions or owner moves.
struct RunFolderStamp {
  std::array<std::int64_t, 8> folder{};
  std::array<std::int64_t, 8> cwd{};
  bool operator==(const RunFolderStamp&) const = default;
};

/// One run folder of a pool, lent until the lease goes. Two leases held at once have two
/// folders, so the two runs of one case never share a path.
class RunFolderLease {
 public:
  RunFolderLease(RunFolderLease&& other) noexcept;
  RunFolderLease& operator=(RunFolderLease&&) = delete;
  RunFolderLease(const RunFolderLease&) = delete;
  ~RunFolderLease();

  const std::filesystem::path& path() const { return path_; }
  /// The texts its working folder may appear as in a run's output (`cwd_path_forms`), found
  /// once when the folder was made.
  const std::vector<std::string>& cwd_forms() const { return cwd_forms_; }
  /// Marks the run in the folder as ended by itself, its processes gone: only then may the
  /// folder go back to the pool.
  void finished() { finished_ = true; }
  /// The same, for a run that read the folder's stamp itself once its processes were gone
  /// (`seen`, nothing when the folder was not left as a bare empty working folder): the pool
  /// takes that instead of reading it again.
  void finished(std::optional<RunFolderStamp> seen) {
    finished_ = true;
    seen_ = seen;
    seen_read_ = true;
  }

 private:
  friend class RunFolderPool;
  RunFolderLease(RunFolderPool* pool, std::filesystem::path path, RunFolderStamp stamp,
                 std::vector<std::string> cwd_forms)
      : pool_(pool), path_(std::move(path)), stamp_(stamp), cwd_forms_(std::move(cwd_forms)) {}
  RunFolderPool* pool_;
  std::filesystem::path path_;
  RunFolderStamp stamp_;
  std::vector<std::string> cwd_forms_;
  bool finished_ = false;
  std::optional<RunFolderStamp> seen_;
  bool seen_read_ = false;
};

/// Run folders handed on from run to run, so that runs that leave their folder as they found it
/// do not each make and remove two folders. A lent folder comes back only when its run ended by
/// itself (`RunFolderLease::finished`) and left it exactly as it was made: its working folder
/// empty, nothing beside it, neither folder's entries, permissions or owner changed. Any other
/// folder is removed when its lease goes, and the pool removes the folders it keeps when it goes.
/// Its folders may be lent from several threads at once.
class RunFolderPool {
 public:
  RunFolderPool() = default;
  RunFolderPool(const RunFolderPool&) = delete;
  RunFolderPool& operator=(const RunFolderPool&) = delete;
  ~RunFolderPool();

  /// A folder of the pool, or a new one (`<temp>/zelvane-app-run-<pid>-<n>` with `cwd` in it).
  /// Throws the file errors of making it.
  RunFolderLease lease();

 private:
  friend class RunFolderLease;
  // Takes back the folder of a lease that goes: kept when its run finished and left it as
  // made, else removed.
  void give_back(RunFolderLease& lease);
  std::mutex mutex_;
  struct FreeFolder {
    std::filesystem::path path;
    RunFolderStamp stamp;
    std::vector<std::string> cwd_forms;
  };
  std::vector<FreeFolder> free_;
  // Every folder the pool made and has not removed, listed so that an interrupt removes it.
  std::vector<std::unique_ptr<process::ListedTemporaryFile>> made_;
};

/// Runs the command of `settings` once on `input` in `<temp>/zelvane-app-run-<pid>-<n>/cwd`,
/// which is removed afterwards, or in the folder of `lease`, which gets it back or removes it.
/// With effects, the sinks run around the child (the database reset before it) and what they
/// captured becomes the run's effects text. A run that does not end within the time-out (more than
/// it, not equal) is killed with every process it started and comes back with no status and the
/// output read until then; so does a run whose descendants keep its outputs open. Throws "empty
/// command", "`{}` was not started: the call was cancelled", "`{}` was stopped: the call was
/// cancelled", "running `{}`" over the start failure, the file errors of preparing the folder, and
/// the errors of starting the sinks and of the database reset.
OriginalRun record_run_original(const RunSettings& settings, const model::Input& input,
                                RunFolderLease* lease = nullptr);

/// The explanation of a run of `who` ("the original", "the build") that went past
/// `kCaseOutputLimit` in `field`, ending with a line break.
std::string too_large_detail(std::string_view who, std::string_view field);

/// The texts the working folder `folder` may appear as in a run's output: its canonical path
/// (when it can be made), the path as given, then each of those holding a backslash with every
/// backslash doubled.
std::vector<std::string> cwd_path_forms(const std::filesystem::path& folder);

/// The paths of `snapshot` (in its order) that are not in `seen`.
std::vector<std::filesystem::path> collect_removed_paths(
    const std::map<std::filesystem::path, FileStamp>& snapshot,
    const std::vector<std::filesystem::path>& seen);

/// True when the file stem of the command's first word, ignoring ASCII case, is "py", "python"
/// or "python3": the run then gets PYTHONIOENCODING=utf-8.
bool is_python_launcher(std::string_view word);

}  // namespace zelvane::app_record
