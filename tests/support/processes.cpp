/*
 * Follows processes through pid files and /proc, and changes environment variables and signal
 * actions for a scope. A script writes its pids to a file, wait_for_pids collects them, and
 * wait_until_gone polls process_gone for them; both waits look every 10 ms until a steady-clock
 * deadline. The scope classes save process-wide state on construction and put it back on
 * destruction, so nested ones for the same name or signal must end in reverse order.
 */
#include "support/processes.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace zelvane::testing {

std::vector<pid_t> wait_for_pids(const std::filesystem::path& file, size_t count,
                                 std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<pid_t> pids;
  for (;;) {
    // Each round reads the file from its start, so pids of the last round would otherwise be
    // counted twice.
    pids.clear();
    std::ifstream in(file);
    // Only whole lines count: the writer may be half-way through one.
    std::string line;
    while (std::getline(in, line)) {
      // getline sets eof when it meets the end before a newline: from `12`, newline, `34` only 12
      // is taken, since 34 may still grow to 345.
      if (!in.eof() && !line.empty()) pids.push_back(std::stoi(line));
    }
    // Tested after reading, so even a limit of zero looks at the file once.
    if (pids.size() >= count || std::chrono::steady_clock::now() > deadline) return pids;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool process_gone(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return true;
  std::string stat;
  try {
    stat.assign(std::istreambuf_iterator<char>(in), {});
  } catch (const std::exception&) {
    return true;  // it ended between the open and the read (ESRCH)
  }
  // The line reads `pid (name) state ...`, and the name may itself hold spaces and parentheses.
  // Searching from the end handles `7 (a) b) S 1`: the state S is two characters after the last
  // parenthesis.
  const size_t close = stat.rfind(')');
  // Z is a zombie and X a dead process; a line too short to hold a state counts as gone too.
  return close == std::string::npos || stat.size() < close + 3 || stat[close + 2] == 'Z' ||
         stat[close + 2] == 'X';
}

bool wait_until_gone(const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool all_gone = true;
    for (const pid_t pid : pids)
      all_gone = all_gone && process_gone(pid);
    if (all_gone) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void kill_all(const std::vector<pid_t>& pids) {
  for (const pid_t pid : pids) {
    // kill() takes 0 as the caller's own process group and -1 as every process it may signal, and
    // 1 is init, so none of these may reach it.
    if (pid > 1) ::kill(pid, SIGKILL);
  }
}

void write_script(const std::filesystem::path& path, const std::string& text) {
  {
    // The inner block closes the stream, which flushes the text; Linux also refuses to execute a
    // file that is still open for writing.
    std::ofstream out(path);
    out << text;
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
}

namespace {

void set_or_remove(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Read before the change below. If the variable did not exist, `saved_` stays empty and the
  // destructor removes it again.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  set_or_remove(name_, value);
}

ScopedEnv::~ScopedEnv() {
  set_or_remove(name_, saved_);
}

ScopedDefaultSignal::ScopedDefaultSignal(int signal) : signal_(signal) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(signal_, &default_action, &saved_);
}

ScopedDefaultSignal::~ScopedDefaultSignal() {
  ::sigaction(signal_, &saved_, nullptr);
}

}  // namespace zelvane::testing
