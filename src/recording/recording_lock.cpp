/*
 * Keeps processes and threads from changing one crate's recording at the same time, and puts back
 * the recording files that an interrupted run left in a restore copy. The lock is an exclusive
 * flock on a file in the crate's work folder, and a per-thread list of held paths lets nested
 * calls on one thread go ahead without locking again. A run saves the copy while it holds the
 * lock. The kernel drops the lock when the process ends, so a copy found by a new holder is a
 * leftover and can be restored.
 */
#include "recording/recording_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "paths/crate_folder.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "process/cancel.h"
#include "recording/case_files.h"

namespace zelvane::recording {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLockFile = "recording.lock";
// A waiting call looks for cancellation once per interval, so this also bounds how long a
// cancelled wait goes on sleeping.
constexpr auto kLockPoll = std::chrono::milliseconds(50);

// The lock paths this thread holds, one entry per acquisition.
thread_local std::vector<fs::path> held_recording_locks;

// Works on the text of the path only; links are already resolved by recording_lock_path.
fs::path comparable(const fs::path& path) {
  return path.lexically_normal();
}

void check(const std::error_code& code) {
  if (code) throw Error::from_code(code);
}

// Opened in the work folder that was checked, so a link put in its place cannot move the lock.
UniqueFd open_lock_file(const fs::path& crate_dir) {
  const paths::CrateFolder work(crate_dir, kWorkDir);
  // The file is created on first use and stays after release. If it were deleted, a process
  // waiting on the old file and one creating a new file could both hold a lock.
  return work.open_file(std::string(kLockFile), O_RDWR | O_CREAT);
}

enum class TryLock { Taken, HeldElsewhere };

TryLock try_lock(const UniqueFd& file) {
  for (;;) {
    if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) return TryLock::Taken;
    if (errno == EWOULDBLOCK) return TryLock::HeldElsewhere;
    // A signal that interrupts the call is no failure, so the loop tries again; other errors are
    // thrown.
    if (errno != EINTR) throw Error::last_os_error();
  }
}

fs::path restore_dir(const fs::path& crate_dir) {
  return work_dir(crate_dir) / kFuzzRestoreDir;
}

}  // namespace

// Takes over a file that is locked already and a path that is noted already; the constructor does
// neither itself.
RecordingLockGuard::RecordingLockGuard(UniqueFd file, fs::path lock_path)
    : file_(std::move(file)), lock_path_(std::move(lock_path)) {}

RecordingLockGuard::RecordingLockGuard(RecordingLockGuard&& other) noexcept
    : file_(std::move(other.file_)), lock_path_(std::move(other.lock_path_)) {}

RecordingLockGuard& RecordingLockGuard::operator=(RecordingLockGuard&& other) noexcept {
  if (this != &other) {
    // The lock held so far is given up before the other one is taken over. Without the test above,
    // assigning a guard to itself would release its own lock.
    release();
    file_ = std::move(other.file_);
    lock_path_ = std::move(other.lock_path_);
  }
  return *this;
}

RecordingLockGuard::~RecordingLockGuard() {
  release();
}

void RecordingLockGuard::release() noexcept {
  // An empty file means that the lock was released or moved away, which makes a second call, such
  // as the destructor's, do nothing.
  if (!file_) return;
  const fs::path key = comparable(lock_path_);
  // The list belongs to the current thread, so a guard has to be released on the thread that took
  // the lock; elsewhere the entry would stay behind and that thread would believe it still holds
  // the lock.
  std::erase_if(held_recording_locks, [&](const fs::path& held) { return held == key; });
  ::flock(file_.get(), LOCK_UN);  // closing releases it too; a failure here changes nothing
  file_.reset();
}

fs::path recording_lock_path(const fs::path& crate_dir) {
  const fs::path work = paths::crate_work_folder(crate_dir, kWorkDir);
  std::error_code code;
  // Two spellings of one crate path, through a link for example, have to give the same key in the
  // held list. canonical fails on a missing folder, so the work folder must exist by now.
  const fs::path resolved = fs::canonical(work, code);
  check(code);
  return resolved / kLockFile;
}

bool holds_recording_lock(const fs::path& lock_path) {
  const fs::path key = comparable(lock_path);
  return std::find(held_recording_locks.begin(), held_recording_locks.end(), key) !=
         held_recording_locks.end();
}

void note_recording_lock_held(const fs::path& lock_path) {
  held_recording_locks.push_back(comparable(lock_path));
}

// No guard means that there is no manifest or that this thread holds the lock already; in both
// cases the caller goes on, and an outer guard stays in charge.
std::optional<RecordingLockGuard> lock_recording(const fs::path& crate_dir) {
  std::error_code code;
  if (!fs::is_regular_file(paths::CrateLayout(crate_dir).manifest(), code)) return std::nullopt;
  fs::path lock_path = recording_lock_path(crate_dir);
  // Must come before the wait: flock treats a second open of the file as a different owner even
  // within one process, so the thread would wait for itself.
  if (holds_recording_lock(lock_path)) return std::nullopt;
  UniqueFd file = open_lock_file(crate_dir);
  while (try_lock(file) == TryLock::HeldElsewhere) {
    if (process::current_call_cancelled())
      bail("the wait for the recording lock was stopped: the call was cancelled");
    std::this_thread::sleep_for(kLockPoll);
  }
  // Noted only once the lock is taken, so a cancelled wait leaves no entry behind.
  note_recording_lock_held(lock_path);
  return RecordingLockGuard(std::move(file), std::move(lock_path));
}

// Makes one attempt without waiting. held_elsewhere tells a busy lock apart from the cases where
// no lock is needed, which also come back without a guard.
TriedRecordingLock try_lock_recording(const fs::path& crate_dir) {
  TriedRecordingLock tried;
  std::error_code code;
  if (!fs::is_regular_file(paths::CrateLayout(crate_dir).manifest(), code)) return tried;
  fs::path lock_path = recording_lock_path(crate_dir);
  if (holds_recording_lock(lock_path)) return tried;
  UniqueFd file = open_lock_file(crate_dir);
  if (try_lock(file) == TryLock::HeldElsewhere) {
    tried.held_elsewhere = true;
    return tried;
  }
  note_recording_lock_held(lock_path);
  tried.guard.emplace(std::move(file), std::move(lock_path));
  return tried;
}

std::optional<RecordingLockGuard> lock_recording_for_change(const fs::path& crate_dir) {
  std::optional<RecordingLockGuard> guard = lock_recording(crate_dir);
  // Without a guard nothing is restored: if this thread holds the lock further out, the copy may
  // be its own and still in use.
  if (!guard) return guard;
  // Leaving this scope by an exception drops the guard, which releases the lock.
  if (process::current_call_cancelled())
    bail("the recording was left as it was: the call was cancelled");
  if (const std::optional<std::string> notice = restore_interrupted_fuzz_copy(crate_dir))
    print_err(*notice + "\n");
  return guard;
}

void release_recording_lock(std::optional<RecordingLockGuard> guard) {
  guard.reset();
}

// The caller should hold the recording lock; otherwise another process could take the lock and
// treat the fresh copy as a leftover.
void save_fuzz_restore_copy(const fs::path& crate_dir) {
  // Made in the work folder held open, never through a link put in its place.
  const paths::CrateFolder work(crate_dir, kWorkDir);
  work.remove_tree(std::string(kFuzzRestoreDir));
  const paths::CrateFolder folder(crate_dir, fs::path(kWorkDir) / kFuzzRestoreDir);
  std::error_code code;
  std::vector<std::string> names;
  for (const fs::path& file : recording_files(crate_dir)) {
    // A missing file is left out of the list, which later tells the restore to delete it if the
    // run has created it.
    if (!fs::is_regular_file(file, code)) continue;
    const std::string name = utf8_lossy(file.filename().string());
    folder.copy_in(file, name);
    names.push_back(name);
  }
  // Written last, as the sign that the copy is complete.
  folder.write_file(std::string(kPresentList), join(names, "\n"));
}

std::optional<std::string> restore_interrupted_fuzz_copy(const fs::path& crate_dir) {
  const fs::path folder = restore_dir(crate_dir);
  std::error_code code;
  if (!fs::exists(folder, code)) return std::nullopt;
  // The copy is taken back and removed in the work folder held open.
  const paths::CrateFolder work(crate_dir, kWorkDir);
  const std::optional<std::string> present = paths::try_read_file(folder / kPresentList);
  // Without the list the copy was cut off while being made, so it is dropped and the recording
  // stays as it is.
  if (!present) {
    work.remove_tree(std::string(kFuzzRestoreDir));
    return std::nullopt;
  }
  std::vector<std::string_view> names;
  for (std::string_view line : split_on(*present, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    names.push_back(line);
  }
  // Goes through the known recording files, not the names in the list. A listed file is copied
  // back; an unlisted one did not exist when the copy was made and is removed.
  for (const fs::path& file : recording_files(crate_dir)) {
    const std::string name = utf8_lossy(file.filename().string());
    const bool in_work = file.parent_path() == work.path();
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      if (in_work) {
        work.copy_in(folder / name, file.filename());
        continue;
      }
      // The copy lands on the file itself, never on what a link in its place leads to.
      paths::refuse_links_leaving_crate(crate_dir, file.lexically_relative(crate_dir));
      fs::copy_file(folder / name, file, fs::copy_options::overwrite_existing, code);
      check(code);
    } else if (in_work) {
      work.remove_file(file.filename());
    } else if (!fs::remove(file, code) && code && code != std::errc::no_such_file_or_directory) {
      check(code);
    }
    code.clear();
  }
  // Comes after the last file, so a restore that fails halfway keeps the copy and can be repeated
  // from the start.
  work.remove_tree(std::string(kFuzzRestoreDir));
  return fmt::format(
      "restored cases.jsonl and its lists from the copy an interrupted `fuzz` or `held-out` "
      "left in {}",
      display_path(folder));
}

std::optional<std::string> restore_fuzz_leftovers_locked(const fs::path& crate_dir) {
  std::error_code code;
  // Looked at before locking, so a crate without a copy gets no lock file. The restore looks again
  // under the lock, as another process may have finished the job in between.
  if (!fs::exists(restore_dir(crate_dir), code)) return std::nullopt;
  fs::path lock_path = recording_lock_path(crate_dir);
  if (holds_recording_lock(lock_path)) return std::nullopt;
  UniqueFd file = open_lock_file(crate_dir);
  // The copy may belong to a `fuzz` or held-out run in progress: leave it to its holder.
  if (try_lock(file) == TryLock::HeldElsewhere) return std::nullopt;
  note_recording_lock_held(lock_path);
  // Holds the lock until the restore has returned or thrown.
  const RecordingLockGuard guard(std::move(file), std::move(lock_path));
  return restore_interrupted_fuzz_copy(crate_dir);
}

}  // namespace zelvane::recording
