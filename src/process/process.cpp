#include "process/process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "base/console.h"
#include "base/numbers.h"
#include "process/drain.h"
#include "process/kill_tree.h"
#include "process/live_progress.h"

namespace zelvane::process {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kFirstPoll{5};
constexpr milliseconds kLongestPoll{100};
// How long a captured run waits for its drains once the child has ended, before and after it
// ends whatever still holds the pipes.
constexpr milliseconds kDrainGrace{500};
constexpr milliseconds kDrainGraceAfterKill{200};

// "`{}` was still running after {}s ..." for a run stopped at its time-out.
Error timed_out_error(const Command& command, Timeout timeout) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
  return Error(fmt::format(
      "`{}` was still running after {}s and was stopped (set ZELVANE_COMMAND_TIMEOUT to allow "
      "longer; a test runner in watch mode never ends, so run it once, e.g. `vitest run`)",
      command_display(command), seconds));
}

void end_child(Child& child) {
  kill_tree(child.id());
  child.kill();
  try {
    child.wait();
  } catch (const Error&) {
  }
}

}  // namespace

Timeout command_timeout(Timeout default_timeout) {
  const char* raw = std::getenv("ZELVANE_COMMAND_TIMEOUT");
  if (raw == nullptr) return default_timeout;
  const auto seconds = try_parse_f64(raw);
  if (!seconds || !std::isfinite(*seconds) || *seconds <= 0 || *seconds >= 0x1p64) {
    return default_timeout;
  }
  const double nanos = std::round(*seconds * 1e9);
  if (nanos >= static_cast<double>(Timeout::max().count())) return Timeout::max();
  return Timeout(static_cast<Timeout::rep>(nanos));
}

SpawnedChild spawn_checked(const Command& command, Stdio stdin_setting) {
  if (current_call_cancelled()) {
    throw Error(
        fmt::format("`{}` was not started: the call was cancelled", command_display(command)));
  }
  Command started = command;
  started.stdin_setting = std::move(stdin_setting);
  std::optional<Child> child;
  try {
    child.emplace(start_child(started));
  } catch (const std::system_error& e) {
    throw explain_spawn_error(command, fmt::format("`{}`", command_display(command)), e.code());
  }
  ChildRegistration registration = register_child_pid(child->id());
  return SpawnedChild{std::move(*child), std::move(registration)};
}

UniqueFd open_exit_signal(Child& child) {
  if (UniqueFd given = child.take_exit_signal()) return given;
  const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(child.id()), 0);
  return UniqueFd(fd < 0 ? -1 : static_cast<int>(fd));
}

void pause_for_child(const UniqueFd& exit_signal, milliseconds pause) {
  if (!exit_signal) {
    std::this_thread::sleep_for(pause);
    return;
  }
  pollfd ready{.fd = exit_signal.get(), .events = POLLIN, .revents = 0};
  ::poll(&ready, 1, static_cast<int>(pause.count()));
}

ExitStatus wait_with_timeout(Child& child, const Command& command, Timeout timeout) {
  const auto start = Clock::now();
  const UniqueFd exit_signal = open_exit_signal(child);
  milliseconds sleep = kFirstPoll;
  for (;;) {
    if (current_call_cancelled()) {
      end_child(child);
      throw Error(
          fmt::format("`{}` was stopped: the call was cancelled", command_display(command)));
    }
    if (const auto status = child.try_wait()) return *status;
    // Equal is still in time; the subtraction cannot overflow where the addition could.
    if (Clock::now() - start > timeout) {
      end_child(child);
      throw timed_out_error(command, timeout);
    }
    pause_for_child(exit_signal, sleep);
    sleep = std::min(sleep * 2, kLongestPoll);
  }
}

namespace {

std::atomic<bool> live_progress{false};
std::atomic<std::chrono::steady_clock::rep> last_live_write{0};

// How long a shown child may stay quiet before a line says it still runs.
constexpr auto kQuietLimit = std::chrono::seconds(8);

// While it lives, says on standard error that `what` still runs whenever the quiet limit passes
// with nothing shown. Starting its thread may fail: the run goes on without it.
class QuietWatch {
 public:
  explicit QuietWatch(std::string what) : what_(std::move(what)) {
    note_live_output();
    try {
      thread_ = std::thread([this] { watch(); });
    } catch (const std::system_error&) {
    }
  }
  QuietWatch(const QuietWatch&) = delete;
  QuietWatch& operator=(const QuietWatch&) = delete;
  ~QuietWatch() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::seconds(1), [&] { return stop_; })) {
      const auto now = std::chrono::steady_clock::now();
      if (now - last_live_output() < kQuietLimit) continue;
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
      print_err(fmt::format("  still running {} ({} s)\n", what_, seconds));
      note_live_output();
    }
  }

  std::string what_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// The program and its first argument, as a person would name the step: "`cargo test`".
std::string step_name(const Command& command) {
  std::string name = std::filesystem::path(command.program).filename().string();
  if (!command.args.empty() && !command.args.front().starts_with('-'))
    name += " " + command.args.front();
  return "`" + name + "`";
}

// Runs `command` with both outputs captured; with `echo`, standard error is also copied to this
// program's as it arrives.
CapturedOutput capture(const Command& command, Timeout default_timeout, bool echo) {
  Command piped = command;
  piped.stdout_setting = Stdio::piped();
  piped.stderr_setting = Stdio::piped();
  const Timeout timeout = command_timeout(default_timeout);
  SpawnedChild spawned = spawn_checked(piped, Stdio::null());
  DrainHandle out = start_drain(spawned.child.take_stdout(), kCaptureCap);
  DrainHandle err = start_drain(spawned.child.take_stderr(), kCaptureCap, echo);

  CapturedOutput captured;
  {
    std::optional<QuietWatch> quiet;
    if (echo) quiet.emplace(step_name(command));
    captured.status = wait_with_timeout(spawned.child, command, timeout);
  }
  // The child has ended, but a process it started may still hold the pipes open.
  wait_for_drains(out, err, kDrainGrace);
  if (!out.finished() || !err.finished()) {
    kill_tree(spawned.child.id());
    wait_for_drains(out, err, kDrainGraceAfterKill);
  }
  captured.stdout = std::move(out).finish();
  captured.stderr = std::move(err).finish();
  return captured;
}

}  // namespace

CapturedOutput run_with_capture(const Command& command, Timeout default_timeout) {
  return capture(command, default_timeout, false);
}

void set_live_progress(bool on) {
  live_progress.store(on);
}

bool live_progress_on() {
  return live_progress.load();
}

void note_live_output() {
  last_live_write.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

std::chrono::steady_clock::time_point last_live_output() {
  return std::chrono::steady_clock::time_point(
      std::chrono::steady_clock::duration(last_live_write.load()));
}

CapturedOutput run_with_live_stderr(const Command& command, Timeout default_timeout) {
  return capture(command, default_timeout, live_progress_on());
}

ExitStatus run_inherit(const Command& command, Timeout default_timeout) {
  SpawnedChild spawned = spawn_checked(command, Stdio::null());
  return wait_with_timeout(spawned.child, command, command_timeout(default_timeout));
}

ExitStatus run_with_stdin(const Command& command, std::string_view input, Timeout default_timeout) {
  SpawnedChild spawned = spawn_checked(command, Stdio::piped());
  UniqueFd pipe = spawned.child.take_stdin();
  // Leaving here ends the child with its tree: it is never left running without its input.
  if (!pipe) throw Error("no stdin");
  StdinWriter writer(std::move(pipe), std::string(input));
  const ExitStatus status =
      wait_with_timeout(spawned.child, command, command_timeout(default_timeout));
  writer.join();
  return status;
}

StdinWriter::StdinWriter(UniqueFd pipe, std::string input)
    : stop_(std::make_shared<std::atomic<bool>>(false)) {
  // Non-blocking writes with a poll let the writer give up when told to, even when a process
  // that escaped the kill holds the other end without reading.
  ::fcntl(pipe.get(), F_SETFL, ::fcntl(pipe.get(), F_GETFL) | O_NONBLOCK);
  try {
    thread_ = std::thread([pipe = std::move(pipe), input = std::move(input), stop = stop_] {
      // A child that exits early closes its end: the write fails with EPIPE, and the SIGPIPE
      // it raises stays pending on this thread, blocked, instead of ending the program.
      sigset_t block;
      sigemptyset(&block);
      sigaddset(&block, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &block, nullptr);
      std::string_view rest = input;
      while (!rest.empty() && !stop->load()) {
        const ssize_t n = ::write(pipe.get(), rest.data(), rest.size());
        if (n > 0) {
          rest.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
          pollfd ready{pipe.get(), POLLOUT, 0};
          ::poll(&ready, 1, 100);
        } else if (n < 0 && errno != EINTR) {
          break;
        }
      }
    });
  } catch (const std::system_error&) {
    throw std::runtime_error("failed to spawn thread");
  }
}

StdinWriter::~StdinWriter() {
  if (stop_) *stop_ = true;
  join();
}

void StdinWriter::join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace zelvane::process
