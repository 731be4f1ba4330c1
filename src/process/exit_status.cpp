/*
 * Builds and takes apart status words in the layout waitpid uses on Linux, and puts them into
 * text. Constructed statuses and raw ones share that one word, so the same wait macros read both.
 */
#include "process/exit_status.h"

#include <signal.h>
#include <sys/wait.h>

namespace zelvane::process {

// The code sits in the second byte and the low seven bits stay 0, which marks a normal exit: 3
// becomes 0x300. Only eight bits are kept, so 256 becomes 0.
ExitStatus ExitStatus::exited(int code) {
  return ExitStatus((code & 0xff) << 8);
}

// The signal fills the low seven bits and 0x80 is the core dump flag: 11 with a core gives 0x8b.
// Signal 0 would read back as a normal exit.
ExitStatus ExitStatus::signaled(int signal, bool core_dumped) {
  return ExitStatus((signal & 0x7f) | (core_dumped ? 0x80 : 0));
}

std::optional<int> ExitStatus::code() const {
  if (WIFEXITED(wait_status_)) return WEXITSTATUS(wait_status_);
  return std::nullopt;
}

std::optional<int> ExitStatus::signal() const {
  if (WIFSIGNALED(wait_status_)) return WTERMSIG(wait_status_);
  return std::nullopt;
}

std::string ExitStatus::to_string() const {
  if (const auto sig = signal()) {
    const std::string_view name = signal_name(*sig);
    if (name.empty()) return fmt::format("signal: {}", *sig);
    return fmt::format("signal: {} ({})", *sig, name);
  }
  return fmt::format("exit status: {}", code().value_or(0));
}

// The views point at string literals, so they stay valid for the whole run.
std::string_view signal_name(int signal) {
  switch (signal) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGILL:
      return "SIGILL";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGKILL:
      return "SIGKILL";
    case SIGUSR1:
      return "SIGUSR1";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGUSR2:
      return "SIGUSR2";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGALRM:
      return "SIGALRM";
    case SIGTERM:
      return "SIGTERM";
    case SIGSTKFLT:
      return "SIGSTKFLT";
    case SIGCHLD:
      return "SIGCHLD";
    case SIGCONT:
      return "SIGCONT";
    case SIGSTOP:
      return "SIGSTOP";
    case SIGTSTP:
      return "SIGTSTP";
    case SIGTTIN:
      return "SIGTTIN";
    case SIGTTOU:
      return "SIGTTOU";
    case SIGURG:
      return "SIGURG";
    case SIGXCPU:
      return "SIGXCPU";
    case SIGXFSZ:
      return "SIGXFSZ";
    case SIGVTALRM:
      return "SIGVTALRM";
    case SIGPROF:
      return "SIGPROF";
    case SIGWINCH:
      return "SIGWINCH";
    // SIGPOLL has the same number on Linux, so a separate case for it would not compile.
    case SIGIO:
      return "SIGIO";
    case SIGPWR:
      return "SIGPWR";
    case SIGSYS:
      return "SIGSYS";
    default:
      return {};
  }
}

}  // namespace zelvane::process
