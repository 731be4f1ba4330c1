// The lock that keeps two recordings of one repository apart: an exclusive lock on
// `rust/.app-record/app-record.lock`, waited for while another process holds it, and a
// per-thread list of the lock files held, so that a recording nested in another on the same
// thread passes through instead of waiting for itself.
#pragma once

#include <filesystem>

#include "base/unique_fd.h"

namespace zelvane::app_record {

/// Adds `path` to the calling thread's list of held lock files.
void register_held_lock(const std::filesystem::path& path);

/// True when the calling thread's list holds `path`.
bool lock_held_by_this_thread(const std::filesystem::path& path);

/// A held record lock; going away unlocks the file, takes the last entry equal to its path off
/// the thread's list and closes the file. The file itself stays.
class RecordLock {
 public:
  /// Takes the lock at `path`: passes through when this thread holds it already; otherwise
  /// opens the file (created when missing) and tries the lock every 50 ms while another process
  /// holds it, then completes `gitignore` and lists the path. Throws "opening {}", "the wait for
  /// the app recording lock was stopped: the call was cancelled", the locking failure, and the
  /// errors of `ensure_record_gitignore`.
  RecordLock(const std::filesystem::path& path, const std::filesystem::path& gitignore);
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;
  ~RecordLock();

  /// False when the lock was passed through (held by an outer recording of this thread).
  bool owned() const { return static_cast<bool>(fd_); }

 private:
  std::filesystem::path path_;
  UniqueFd fd_;
};

}  // namespace zelvane::app_record
