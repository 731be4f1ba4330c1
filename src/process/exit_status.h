// How a child process ended, and its wording in messages ("exit status: 3", "signal: 9 (SIGKILL)").
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

namespace zelvane::process {

/// The status of an ended child, as waitpid reports it.
class ExitStatus {
 public:
  /// A status from a raw waitpid status word.
  static ExitStatus from_wait_status(int wait_status) { return ExitStatus(wait_status); }
  /// The status of a child that exited with `code`.
  static ExitStatus exited(int code);
  /// The status of a child ended by `signal`.
  static ExitStatus signaled(int signal, bool core_dumped = false);

  /// True when the child exited with code 0.
  bool success() const { return code() == 0; }
  /// The exit code, when the child exited on its own.
  std::optional<int> code() const;
  /// The signal that ended the child, when one did.
  std::optional<int> signal() const;
  /// "exit status: N", or "signal: N (SIGNAME)" ("signal: N" for a signal without a name).
  std::string to_string() const;

  bool operator==(const ExitStatus&) const = default;

 private:
  explicit ExitStatus(int wait_status) : wait_status_(wait_status) {}
  int wait_status_ = 0;
};

/// The name of a Linux signal ("SIGKILL"), or an empty text for one without a name.
std::string_view signal_name(int signal);

}  // namespace zelvane::process

template <>
struct fmt::formatter<zelvane::process::ExitStatus> : fmt::formatter<std::string_view> {
  auto format(const zelvane::process::ExitStatus& status, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(status.to_string(), ctx);
  }
};
