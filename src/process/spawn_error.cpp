/*
 * Turns the system error of a failed start into a message that says what to do.
 * `explain_spawn_error` works by elimination: an error other than "not found", then a bad working
 * folder, then a program file that exists after all. Only what remains counts as missing, and then
 * the message can carry an install hint from the toolchain table.
 */
#include "process/spawn_error.h"

#include <fmt/format.h>

#include "base/utf8.h"
#include "process/program_path.h"
#include "process/toolchain.h"

namespace zelvane::process {
namespace {

// A missing program's message stands alone. Otherwise the message becomes context around the
// system error, as in "running `x`: Permission denied (os error 13)".
Error chained(bool missing, const std::string& message, std::error_code source) {
  if (missing) return Error(message);
  Error error = Error::from_code(source);
  error.add_context(message);
  return error;
}

// Whether the program file exists where exec looked for it.
bool program_file_exists(const Command& command) {
  const auto base = child_base_folder(command.cwd);
  // A name with a slash is not searched on PATH; a relative one is resolved against the child's
  // folder, not this process's.
  if (command.program.find('/') != std::string::npos) {
    if (command.program.starts_with('/')) {
      return passes_file_test(command.program, FileTest::Exists);
    }
    return base && passes_file_test(*base / command.program, FileTest::Exists);
  }
  const auto path_list = command.child_env("PATH");
  return path_list && base &&
         search_path_list(*path_list, command.program, *base, FileTest::Exists).has_value();
}

std::string missing_message(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    return fmt::format("`{}` not found; run `zelvane doctor`", program);
  }
  const auto install = install_command_for(program);
  if (!install) return fmt::format("`{}` not found on PATH; run `zelvane doctor`", program);
  // A hint of several lines cannot sit inside the sentence, so it is put below it.
  if (install->find('\n') == std::string::npos) {
    return fmt::format("`{}` not found on PATH; install it with `{}`, or run `zelvane doctor`",
                       program, *install);
  }
  return fmt::format("`{}` not found on PATH; run `zelvane doctor` or install it:\n{}", program,
                     *install);
}

}  // namespace

// The base is built before the members and takes `message` by reference, so moving it into
// `message_` afterwards is fine.
SpawnError::SpawnError(std::string program, bool missing, std::string message,
                       std::error_code source)
    : Error(chained(missing, message, source)),
      program_(std::move(program)),
      missing_(missing),
      message_(std::move(message)),
      source_(source) {}

SpawnError explain_spawn_error(const Command& command, std::string_view shown,
                               std::error_code source) {
  std::string program = utf8_lossy(command.program);
  // Moves `program` away, so it may be called once at most; each use returns at once.
  const auto running = [&](std::string message) {
    return SpawnError(std::move(program), false, std::move(message), source);
  };
  if (source != std::errc::no_such_file_or_directory) {
    return running(fmt::format("running {}", shown));
  }
  std::error_code ignored;
  // A working folder that cannot be entered also gives "not found", so it is ruled out before the
  // program is blamed.
  if (command.cwd && !std::filesystem::is_directory(*command.cwd, ignored)) {
    return running(fmt::format("running {}", shown));
  }
  // exec reports "not found" as well when the interpreter in a script's `#!` line is absent.
  if (program_file_exists(command)) {
    return running(fmt::format(
        "running {} (executable exists, but its interpreter or loader may be missing)", shown));
  }
  // Must come before the return, which moves `program`.
  std::string message = missing_message(program);
  return SpawnError(std::move(program), true, std::move(message), source);
}

}  // namespace zelvane::process
