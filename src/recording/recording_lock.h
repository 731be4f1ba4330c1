// The recording lock of a unit crate, which every command that reads or changes the recording
// holds, and the restore copy that `fuzz` and the held-out check leave while they add cases.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/unique_fd.h"

namespace zelvane::recording {

/// The restore copy's folder name under `<crate>/.zelvane`, and its list of copied files.
inline constexpr std::string_view kFuzzRestoreDir = "fuzz-restore";
inline constexpr std::string_view kPresentList = "present.txt";

/// A held recording lock: the open lock file and its path. Destroying it (or
/// `release_recording_lock`) releases the lock; the lock file stays.
class RecordingLockGuard {
 public:
  RecordingLockGuard(UniqueFd file, std::filesystem::path lock_path);
  RecordingLockGuard(RecordingLockGuard&& other) noexcept;
  RecordingLockGuard& operator=(RecordingLockGuard&& other) noexcept;
  RecordingLockGuard(const RecordingLockGuard&) = delete;
  RecordingLockGuard& operator=(const RecordingLockGuard&) = delete;
  ~RecordingLockGuard();

  const std::filesystem::path& lock_path() const { return lock_path_; }

 private:
  void release() noexcept;

  UniqueFd file_;
  std::filesystem::path lock_path_;
};

/// The lock path of a crate: the canonical `<crate>/.zelvane` (created when missing) joined with
/// `recording.lock`. Throws the operating system's error.
std::filesystem::path recording_lock_path(const std::filesystem::path& crate_dir);

/// Whether the calling thread holds the lock at `lock_path`.
bool holds_recording_lock(const std::filesystem::path& lock_path);
/// Notes that the calling thread holds the lock at `lock_path`.
void note_recording_lock_held(const std::filesystem::path& lock_path);

/// Takes the crate's recording lock, waiting without limit (polling every 50 ms) for another
/// holder. Nothing when the folder holds no `zelvane.json` file, or when the calling thread
/// already holds this lock. Throws the operating system's error, or "the wait for the recording
/// lock was stopped: the call was cancelled" when the MCP call of this thread is cancelled while
/// waiting.
std::optional<RecordingLockGuard> lock_recording(const std::filesystem::path& crate_dir);

/// What `try_lock_recording` found: the lock it took, if any, and whether another holder has it.
struct TriedRecordingLock {
  std::optional<RecordingLockGuard> guard;
  bool held_elsewhere = false;
};

/// `lock_recording` without waiting: when another process or thread holds the lock, nothing is
/// taken and `held_elsewhere` is true.
TriedRecordingLock try_lock_recording(const std::filesystem::path& crate_dir);

/// `lock_recording`, then, when a new lock was taken: refuses a cancelled call with "the
/// recording was left as it was: the call was cancelled", and puts back the copy an interrupted
/// `fuzz` left, printing its notice on standard error. The lock is released on any failure.
std::optional<RecordingLockGuard> lock_recording_for_change(const std::filesystem::path& crate_dir);

/// Releases the lock (an absent guard releases nothing).
void release_recording_lock(std::optional<RecordingLockGuard> guard);

/// Copies the recording files that exist into `<crate>/.zelvane/fuzz-restore`, replacing an
/// earlier copy, and finishes the copy by writing its `present.txt`. Throws the operating
/// system's error of the failed step.
void save_fuzz_restore_copy(const std::filesystem::path& crate_dir);

/// Puts the recording back from a finished restore copy, removes the copy folder, and returns
/// the notice "restored cases.jsonl and its lists from the copy an interrupted `fuzz` or
/// `held-out` left in {}". Nothing when there is no copy; an unfinished copy is removed and
/// nothing is restored. Throws the error of a failed copy or removal.
std::optional<std::string> restore_interrupted_fuzz_copy(const std::filesystem::path& crate_dir);

/// For the recording verification: when a restore copy is left and the lock is free (one try,
/// no wait), takes the lock, puts the copy back and returns its notice. Nothing when there is no
/// copy, when this thread holds the lock, or when another holder has it.
std::optional<std::string> restore_fuzz_leftovers_locked(const std::filesystem::path& crate_dir);

}  // namespace zelvane::recording
