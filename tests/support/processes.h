// Looking at the process table from tests: which processes a script started, and whether they
// are gone.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelvane::testing {

/// How long the waits below give processes by default: what a loaded two-core machine running a
/// sanitizer build may need to start or end one. A wait returns as soon as what it waits for is
/// there, so only a failing test waits this long.
inline constexpr std::chrono::seconds kProcessWait{60};

/// Waits up to `limit` until `file` holds at least `count` lines, then returns them as pids.
/// Returns what it has (possibly fewer) when the time is up.
std::vector<pid_t> wait_for_pids(const std::filesystem::path& file, size_t count,
                                 std::chrono::milliseconds limit = kProcessWait);

/// True when `pid` is no longer running: not in /proc, or a zombie waiting to be reaped.
bool process_gone(pid_t pid);

/// Waits up to `limit` until every pid in `pids` is gone; returns whether they all are.
bool wait_until_gone(const std::vector<pid_t>& pids,
                     std::chrono::milliseconds limit = kProcessWait);

/// Ends the processes of a failed test, so that they do not outlive it.
void kill_all(const std::vector<pid_t>& pids);

/// Writes `text` to `path` and makes it executable (a test script or a fake tool).
void write_script(const std::filesystem::path& path, const std::string& text);

/// Sets (or, with no value, removes) an environment variable for the life of the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

/// Gives `signal` its default action for the life of the scope, so that the processes a test
/// starts can take it: a test run in the background of a shell inherits SIGINT ignored, and an
/// ignored signal stays ignored across exec.
class ScopedDefaultSignal {
 public:
  explicit ScopedDefaultSignal(int signal);
  ~ScopedDefaultSignal();
  ScopedDefaultSignal(const ScopedDefaultSignal&) = delete;
  ScopedDefaultSignal& operator=(const ScopedDefaultSignal&) = delete;

 private:
  int signal_;
  struct sigaction saved_ {};
};

}  // namespace zelvane::testing
