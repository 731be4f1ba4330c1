// A started child process: its id, the parent's ends of its pipes, and its status. A child that
// was never waited for is ended with its whole tree when the object goes away, so no child
// outlives the code that started it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <system_error>

#include "base/unique_fd.h"
#include "process/command.h"
#include "process/exit_status.h"

namespace zelvane::process {

class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  /// Ends the child's tree (`kill_tree`) when it has not been seen to end, then reaps it.
  ~Child();

  /// The child's process id, which is also the id of its process group.
  uint32_t id() const { return static_cast<uint32_t>(pid_); }

  /// The parent's end of a piped stream (empty when the stream was not piped or was taken).
  UniqueFd take_stdin() { return std::move(stdin_); }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  /// The exit status when the child has ended, without blocking. The child is not reaped until
  /// this object goes away, so its id cannot be reused while the caller may still signal it.
  /// Throws Error (the OS error) when the status cannot be asked.
  std::optional<ExitStatus> try_wait();
  /// Blocks until the child ends and returns its status. Throws Error as `try_wait`.
  ExitStatus wait();
  /// Sends SIGKILL to the child alone; failures are ignored.
  void kill();
  /// The descriptor the kernel gave for the child as it started it, which becomes readable when
  /// the child ends (close-on-exec); empty when the kernel gave none or it was taken.
  UniqueFd take_exit_signal() { return std::move(exit_signal_); }

 private:
  friend Child start_child(const Command& command);
  Child() = default;
  void release();

  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd stderr_;
  UniqueFd exit_signal_;
};

/// Starts `command`: a new process group, the streams as the command sets them, SIGPIPE back to
/// its default action and no blocked signals, the program looked up on the PATH the child will
/// see. This is the bare start; run programs through `spawn_checked` (process.h), which adds
/// the cancellation check, the registration and the explained errors.
/// Throws std::system_error with the errno of a failed start (ENOENT when the program is not
/// found), or Error when a pipe cannot be made.
Child start_child(const Command& command);

}  // namespace zelvane::process
