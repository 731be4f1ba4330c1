#include "base/console.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace zelvane {
namespace {

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::mutex& stdout_lock() {
  static std::mutex lock;
  return lock;
}

std::mutex& stderr_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

bool print_out(std::string_view text) {
  std::lock_guard guard(stdout_lock());
  return write_all(STDOUT_FILENO, text);
}

bool print_err(std::string_view text) {
  std::lock_guard guard(stderr_lock());
  return write_all(STDERR_FILENO, text);
}

}  // namespace zelvane
