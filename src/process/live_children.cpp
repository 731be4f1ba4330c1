#include "process/live_children.h"

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "process/kill_tree.h"

namespace zelvane::process {
namespace {

struct LiveChildren {
  std::mutex mutex;
  std::vector<pid_t> pids;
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
  // The lock stays held to the exit, so no further child is started.
  list.mutex.lock();
  for (const pid_t pid : list.pids)
    kill_tree(static_cast<uint32_t>(pid));
  ::_exit(128 + interrupt_signal.load());
}

void install_interrupt_handling() {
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

}  // namespace

pid_t start_listed_child(const std::function<pid_t()>& start) {
  static std::once_flag installed;
  std::call_once(installed, install_interrupt_handling);
  LiveChildren& list = live_children();
  const std::lock_guard lock(list.mutex);
  const pid_t pid = start();
  list.pids.push_back(pid);
  return pid;
}

void unlist_child(pid_t pid) {
  LiveChildren& list = live_children();
  const std::lock_guard lock(list.mutex);
  std::erase(list.pids, pid);
}

}  // namespace zelvane::process
