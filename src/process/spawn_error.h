// The error of a program that could not be started, worded so that it says what to install.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"
#include "process/command.h"

namespace zelvane::process {

/// A failed start. Its plain form is `message`; its chained form adds the system's text as the
/// cause unless the program was missing altogether. It travels as an `Error` (catch `Error&`
/// and rethrow with `throw;` to keep it); `missing_tool_hint` (probes.h) finds it by type.
class SpawnError : public Error {
 public:
  SpawnError(std::string program, bool missing, std::string message, std::error_code source);

  /// The program as the command names it (bytes that are not UTF-8 replaced).
  const std::string& program() const { return program_; }
  /// True when the program could not be found at all.
  bool missing() const { return missing_; }
  /// The whole explanation shown to the user.
  const std::string& message() const { return message_; }
  /// The system error of the failed start.
  const std::error_code& source() const { return source_; }

 private:
  std::string program_;
  bool missing_;
  std::string message_;
  std::error_code source_;
};

/// Explains a failed start of `command`; `shown` is the command as the message shows it, already
/// in backticks. Returns the error (the caller throws it):
/// - "running {}" with `shown` when the error is not "not found", or the working folder is not
///   an existing folder;
/// - "running {} (executable exists, but its interpreter or loader may be missing)" when the
///   program file exists;
/// - "`{}` not found; run `zelvane doctor`" for a missing program given with a "/";
/// - "`{}` not found on PATH; ..." for a name not on the child's PATH, with the install
///   command of the toolchain table when it has one.
SpawnError explain_spawn_error(const Command& command, std::string_view shown,
                               std::error_code source);

}  // namespace zelvane::process
