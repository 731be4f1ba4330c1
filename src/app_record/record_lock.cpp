/*
 * Guards a recording with an exclusive `flock` on a file, plus a thread-local list of the paths
 * held. The constructor looks at the list first, then takes the file lock, and records ownership
 * last; the destructor undoes this only for an object that owns a descriptor.
 */
#include "app_record/record_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "base/error.h"
#include "case_files/cases_folder.h"
#include "process/cancel.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kLockPoll{50};

// The list is separate for each thread, so a second thread of the same process does not pass
// through. It opens the file anew and waits, because `flock` locks belong to the open file
// description.
std::vector<fs::path>& held_locks() {
  thread_local std::vector<fs::path> held;
  return held;
}

void unregister_held_lock(const fs::path& path) {
  std::vector<fs::path>& held = held_locks();
  const auto last = std::find(held.rbegin(), held.rend(), path);
  // `std::next(last).base()` is the forward iterator to the element `last` refers to; plain
  // `last.base()` would point one past it and erase the wrong entry.
  if (last != held.rend()) held.erase(std::next(last).base());
}

}  // namespace

void register_held_lock(const fs::path& path) {
  held_locks().push_back(path);
}

bool lock_held_by_this_thread(const fs::path& path) {
  return std::ranges::find(held_locks(), path) != held_locks().end();
}

RecordLock::RecordLock(const fs::path& path, const fs::path& gitignore) : path_(path) {
  if (lock_held_by_this_thread(path)) return;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) throw Error::last_os_error().add_context(file_action_message(FileAction::Opening, path));
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // A signal interrupted the call, so the lock is tried again at once, without the pause. Only
    // `EWOULDBLOCK` means that someone else holds the lock and leads to the wait.
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) throw Error::last_os_error();
    if (process::current_call_cancelled())
      bail("the wait for the app recording lock was stopped: the call was cancelled");
    std::this_thread::sleep_for(kLockPoll);
  }
  // This runs with the lock already held. If it throws, the local `fd` closes the file and so
  // drops the lock, and the path has not been listed yet.
  ensure_record_gitignore(gitignore);
  register_held_lock(path);
  fd_ = std::move(fd);
}

RecordLock::~RecordLock() {
  // An empty `fd_` marks a pass-through: the lock and the list entry belong to an outer
  // `RecordLock` and must stay.
  if (!fd_) return;
  ::flock(fd_.get(), LOCK_UN);
  unregister_held_lock(path_);
  fd_.reset();
}

}  // namespace zelvane::app_record
