/*
 * Keeps each error in two forms that must stay in step: the list of messages, root cause first,
 * and the joined text, outermost first. `add_context` updates both, so `what()` can return stored
 * text without building anything. The path and wording functions supply the context messages.
 */
#include "base/error.h"

#include <cerrno>
#include <cstring>

#include "base/utf8.h"

namespace zelvane {
namespace {

std::string os_message(int code) {
  char buffer[256];
  // The GNU strerror_r returns a pointer that may or may not point into `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, code);
}

}  // namespace

// Reads `chain_` after `message` was moved into it, which works because the class declares
// `chain_` before `rendered_`.
Error::Error(std::string message) : chain_{std::move(message)}, rendered_(chain_.front()) {}

Error Error::os(int code) {
  Error e(os_message(code));
  e.os_code_ = code;
  return e;
}

Error Error::last_os_error() {
  // Call it directly after the failed call, before anything else can change `errno`.
  return os(errno);
}

Error Error::from_code(const std::error_code& code) {
  // Both categories carry `errno` numbers here. Numbers of other categories mean something else,
  // so those errors keep their message and get no `os_code`.
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return os(code.value());
  }
  return Error(code.message());
}

Error& Error::add_context(std::string message) {
  // Must come before the move below, which leaves `message` unspecified. Adding "inner" to "root
  // cause" gives "inner: root cause".
  rendered_ = message + ": " + rendered_;
  chain_.push_back(std::move(message));
  return *this;
}

std::vector<std::string> Error::messages() const {
  return {chain_.rbegin(), chain_.rend()};
}

std::string display_path(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

std::string file_action_message(FileAction action, const std::filesystem::path& path) {
  const std::string shown = display_path(path);
  // Without a default case, the compiler can warn about an action that has no wording.
  switch (action) {
    case FileAction::Reading:
      return "reading " + shown;
    case FileAction::Parsing:
      return "parsing " + shown;
    case FileAction::Writing:
      return "writing " + shown;
    case FileAction::Creating:
      return "creating " + shown;
    case FileAction::Removing:
      return "removing " + shown;
    case FileAction::Opening:
      return "opening " + shown;
    case FileAction::Locking:
      return "locking " + shown;
    case FileAction::Replacing:
      return "replacing " + shown;
    case FileAction::Resolving:
      return "resolving " + shown;
    case FileAction::ResolvingUnitCrate:
      return "resolving " + shown + " (run `zelvane bridge` first)";
    case FileAction::Copying:
      return "copying " + shown;
    case FileAction::BackingUp:
      return "backing up " + shown;
    case FileAction::Installing:
      return "installing " + shown;
    case FileAction::NoFolder:
      return "no folder " + shown;
  }
  return shown;
}

}  // namespace zelvane
