#include "process/live_children.h"

#include <semaphore.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "process/kill_tree.h"

namespace zelvane::process {
namespace {

struct LiveChildren {
  std::mutex mutex;
  std::vector<pid_t> pids;
  // Children being started, not yet listed: the end on a signal waits for them to be listed.
  std::size_t starting = 0;
  std::condition_variable started;
  // Set once a signal ends the program: no further child is started.
  bool stopping = false;
  std::vector<std::filesystem::path> temporary_files;
  std::vector<std::pair<std::size_t, std::vector<SavedFile>>> restores;
  std::size_t next_restore = 0;
};

LiveChildren& live_children() {
  // Deliberately never destroyed: the watcher thread may still use it while the program exits.
  static LiveChildren* const list = new LiveChildren();
  return *list;
}

sem_t interrupt_semaphore;
std::atomic<int> interrupt_signal{0};

void on_interrupt(int signal) {
  const int saved_errno = errno;
  int expected = 0;
  // The first signal wins; a second one while the trees are being ended changes nothing.
  if (interrupt_signal.compare_exchange_strong(expected, signal)) sem_post(&interrupt_semaphore);
  errno = saved_errno;
}

[[noreturn]] void watch_interrupts() {
  while (sem_wait(&interrupt_semaphore) != 0) {
  }
  LiveChildren& list = live_children();
  // The lock stays held to the exit, so no further temporary file is created; no further child
  // is started once `stopping` is set, and the children being started are listed first.
  std::unique_lock lock(list.mutex);
  list.stopping = true;
  list.started.wait(lock, [&] { return list.starting == 0; });
  std::error_code ignored;
  for (const std::filesystem::path& path : list.temporary_files)
    std::filesystem::remove_all(path, ignored);
  for (const pid_t pid : list.pids)
    kill_tree(static_cast<uint32_t>(pid));
  for (const auto& [id, files] : list.restores) {
    for (const SavedFile& file : files) {
      if (file.saved) {
        // A saved hard link of a file still in place is left by the rename: removed after it.
        std::filesystem::rename(*file.saved, file.original, ignored);
        std::filesystem::remove(*file.saved, ignored);
      } else {
        std::filesystem::remove(file.original, ignored);
      }
    }
  }
  ::_exit(128 + interrupt_signal.load());
}

void install_interrupt_handling() {
  // Descendants whose parents end are handed to this program, not to init, so that the run that
  // started them can still find and end them.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  sem_init(&interrupt_semaphore, 0, 0);
  std::thread(watch_interrupts).detach();
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
}

void ensure_interrupt_handling() {
  static std::once_flag installed;
  std::call_once(installed, install_interrupt_handling);
}

}  // namespace

pid_t start_listed_child(const std::function<pid_t()>& start) {
  ensure_interrupt_handling();
  LiveChildren& list = live_children();
  {
    std::unique_lock lock(list.mutex);
    // The program is ending: this thread waits for the exit instead of starting a child.
    if (list.stopping) list.started.wait(lock, [] { return false; });
    ++list.starting;
  }
  // Started without the lock, so that threads starting children do not wait for each other's
  // exec; a signal meanwhile waits for this child to be listed before it ends the listed trees.
  pid_t pid = -1;
  try {
    pid = start();
  } catch (...) {
    const std::lock_guard lock(list.mutex);
    if (--list.starting == 0) list.started.notify_all();
    throw;
  }
  const std::lock_guard lock(list.mutex);
  list.pids.push_back(pid);
  if (--list.starting == 0) list.started.notify_all();
  return pid;
}

void unlist_child(pid_t pid) {
  LiveChildren& list = live_children();
  const std::lock_guard lock(list.mutex);
  std::erase(list.pids, pid);
}

void end_escaped_descendants() {
  // Most often nothing was adopted: that is seen without waiting for the lock, which threads
  // starting children hold while their children start.
  if (!may_have_adopted_processes()) return;
  LiveChildren& list = live_children();
  const std::lock_guard lock(list.mutex);
  end_adopted_processes(list.pids);
}

ListedTemporaryFile::ListedTemporaryFile(std::filesystem::path path,
                                         const std::function<void()>& create)
    : path_(std::move(path)) {
  // Removed by its full name, whatever the current folder is by then.
  std::error_code ec;
  if (std::filesystem::path absolute = std::filesystem::absolute(path_, ec); !ec) {
    path_ = std::move(absolute);
  }
  ensure_interrupt_handling();
  LiveChildren& list = live_children();
  const std::lock_guard lock(list.mutex);
  create();
  list.temporary_files.push_back(path_);
}

ListedTemporaryFile::ListedTemporaryFile(const std::function<std::filesystem::path()>& create) {
  ensure_interrupt_handling();
  LiveChildren& list = live_children();
  const std::lock_guard lock(list.mutex);
  path_ = create();
  std::error_code ec;
  if (std::filesystem::path absolute = std::filesystem::absolute(path_, ec); !ec) {
    path_ = std::move(absolute);
  }
  list.temporary_files.push_back(path_);
}

ListedTemporaryFile::~ListedTemporaryFile() {
  LiveChildren& list = live_children();
  const std::lock_guard lock(list.mutex);
  const auto it = std::find(list.temporary_files.begin(), list.temporary_files.end(), path_);
  if (it != list.temporary_files.end()) list.temporary_files.erase(it);
}

ListedRestore::ListedRestore(std::vector<SavedFile> files) {
  ensure_interrupt_handling();
  LiveChildren& list = live_children();
  const std::lock_guard lock(list.mutex);
  id_ = list.next_restore++;
  list.restores.emplace_back(id_, std::move(files));
}

void ListedRestore::dismiss(const std::function<void()>& then) {
  LiveChildren& list = live_children();
  const std::lock_guard lock(list.mutex);
  std::erase_if(list.restores, [&](const auto& entry) { return entry.first == id_; });
  then();
}

ListedRestore::~ListedRestore() {
  LiveChildren& list = live_children();
  const std::lock_guard lock(list.mutex);
  std::erase_if(list.restores, [&](const auto& entry) { return entry.first == id_; });
}

}  // namespace zelvane::process
