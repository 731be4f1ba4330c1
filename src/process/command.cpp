/*
 * Builds the stream settings that own a descriptor, and answers questions about a command before
 * it starts. Files and the copy of standard error both end in `from_fd`, so copies of a setting
 * share one descriptor, closed when the last of them goes.
 */
#include "process/command.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/error.h"
#include "base/utf8.h"

namespace zelvane::process {

Stdio Stdio::from_fd(UniqueFd fd) {
  Stdio setting(Kind::Fd);
  setting.fd_ = std::make_shared<const UniqueFd>(std::move(fd));
  return setting;
}

Stdio Stdio::parent_stderr() {
  // The 3 asks for the lowest free number from 3 up, so the copy cannot land on 0, 1 or 2 even
  // when one of those is closed here.
  const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) throw Error::last_os_error();
  return from_fd(UniqueFd(fd));
}

Stdio Stdio::create_file(const std::filesystem::path& path) {
  return with_file_context(FileAction::Creating, path, [&] {
    // A link there is refused, never followed: the file is truncated before the child writes.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno == ELOOP)
      bail("{} is a link, which is not followed for a write", display_path(path));
    if (fd < 0) throw Error::last_os_error();
    return from_fd(UniqueFd(fd));
  });
}

std::optional<std::string> Command::child_env(std::string_view name) const {
  // Read from the back, so the last change wins: after A=first and A=second this gives "second",
  // and a last removal gives nullopt without looking further.
  for (auto change = env.rbegin(); change != env.rend(); ++change) {
    if (change->name == name) return change->value;
  }
  if (sorted_env) {
    const std::vector<std::string>& entries = sorted_env->entries;
    const auto entry_name = [](const std::string& entry) {
      return std::string_view(entry).substr(0, entry.find('='));
    };
    // The search compares names, not whole entries: "A" sorts before "A-B", yet "A-B=1" sorts
    // before "A=1" because '-' is below '='.
    const auto found = std::partition_point(entries.begin(), entries.end(), [&](const auto& entry) {
      return entry_name(entry) < name;
    });
    if (found == entries.end() || entry_name(*found) != name) return std::nullopt;
    return found->substr(name.size() + 1);
  }
  const std::string key(name);
  if (const char* value = std::getenv(key.c_str())) return std::string(value);
  return std::nullopt;
}

std::string command_display(const Command& command) {
  std::string shown = utf8_lossy(command.program);
  for (const auto& arg : command.args) {
    shown += ' ';
    shown += utf8_lossy(arg);
  }
  return shown;
}

}  // namespace zelvane::process
