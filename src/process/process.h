// Running external programs: the one way every subsystem starts a child. A start is refused for
// a cancelled tool call, every child is registered with the current call, a failed start is
// explained, every run is bounded by a time-out that ZELVANE_COMMAND_TIMEOUT can widen, and a
// timed-out child is ended together with every process it started.
//
//   Command cmd("cargo");
//   cmd.args_from({"build", "--release"}).current_dir(crate_dir);
//   CapturedOutput out = run_with_capture(cmd, kLongRunTimeout);
//   if (!out.status.success()) ... utf8_lossy(out.stderr) ...
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "process/cancel.h"
#include "process/child.h"
#include "process/command.h"
#include "process/exit_status.h"
#include "process/spawn_error.h"

namespace zelvane::process {

/// A time-out: whole seconds and nanoseconds.
using Timeout = std::chrono::nanoseconds;
/// Version probes and other short tool runs.
inline constexpr Timeout kShortRunTimeout = std::chrono::seconds(60);
/// Cargo builds and checks, Android builds, profiler runs, test commands, coding agents.
inline constexpr Timeout kLongRunTimeout = std::chrono::seconds(1800);
/// Runs that bound themselves: only ZELVANE_COMMAND_TIMEOUT limits them.
inline constexpr Timeout kNoTimeout = Timeout::max();

/// The result of a captured run.
struct CapturedOutput {
  ExitStatus status = ExitStatus::exited(0);
  std::string stdout;  // the last 1 MiB the child wrote to its standard output
  std::string stderr;  // the same for standard error
};

/// A started child and its registration with the current tool call. The registration goes
/// first, then the child (which is ended with its tree if it was never waited for).
struct SpawnedChild {
  Child child;
  ChildRegistration registration;
};

/// The time-out of one run: ZELVANE_COMMAND_TIMEOUT (read at every call) when it is a decimal
/// number of seconds (90, 2.5, 1e3) that is positive and finite, else `default_timeout`.
Timeout command_timeout(Timeout default_timeout);

/// Starts `command` with its standard input set to `stdin_setting`: the only way a child is
/// started. Throws Error "`{}` was not started: the call was cancelled" (the command text) when
/// the current tool call was cancelled, and the `SpawnError` of `explain_spawn_error` when the
/// start fails.
SpawnedChild spawn_checked(const Command& command, Stdio stdin_setting);

/// A descriptor that becomes readable when `child` ends, so that a wait wakes at once instead of
/// at its next poll: the one the kernel gave as it started the child, the first time, else a new
/// one; empty on a kernel without pidfd_open.
UniqueFd open_exit_signal(Child& child);

/// Sleeps for `pause`, or less when `exit_signal` (of open_exit_signal) says the child ended.
void pause_for_child(const UniqueFd& exit_signal, std::chrono::milliseconds pause);

/// Waits for `child`, polling (5 ms doubling to 100 ms). When more than `timeout` has passed,
/// or the current tool call was cancelled, ends the child's tree and throws Error:
/// "`{}` was still running after {}s and was stopped (set ZELVANE_COMMAND_TIMEOUT to allow
/// longer; ...)" or "`{}` was stopped: the call was cancelled". Throws the OS error when the
/// child's status cannot be asked.
ExitStatus wait_with_timeout(Child& child, const Command& command, Timeout timeout);

/// Runs `command` with standard input from /dev/null and both outputs captured (the last 1 MiB
/// of each, drained on two threads), bounded by `command_timeout(default_timeout)`. A non-zero
/// exit is not an error. Throws the errors of `spawn_checked` and `wait_with_timeout`.
CapturedOutput run_with_capture(const Command& command, Timeout default_timeout);

/// Runs `command` with standard input from /dev/null and its outputs where the command sets them
/// (inherited by default); returns the exit status. Throws as `run_with_capture`.
ExitStatus run_inherit(const Command& command, Timeout default_timeout);

/// Runs `command` with `input` fed to its standard input by a writer thread (a child that stops
/// reading early is not an error) and its outputs where the command sets them; returns the exit
/// status. A child whose input cannot be handed over is ended, never left running. Throws as
/// `run_with_capture`, and "no stdin" when the input pipe is missing.
ExitStatus run_with_stdin(const Command& command, std::string_view input, Timeout default_timeout);

/// A writer thread that feeds bytes to a child's standard input and then closes it, so the child
/// sees the end of its input. Write errors (a child that exited early) are ignored. Going away
/// tells the thread to stop writing and joins it. For runners that feed input and drain output
/// at once.
class StdinWriter {
 public:
  /// Starts writing `input` to `pipe`. Throws std::runtime_error("failed to spawn thread").
  StdinWriter(UniqueFd pipe, std::string input);
  StdinWriter(StdinWriter&&) noexcept = default;
  StdinWriter& operator=(StdinWriter&&) = delete;
  ~StdinWriter();

  /// Waits until everything was written (or writing failed) and the pipe is closed.
  void join();

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;
};

}  // namespace zelvane::process
