#include "base/console.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

namespace zelvane {
namespace {

// The error of the failed write, or 0.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// The first failure of standard output that lost what the user asked for, or 0. A closed
// reading end (`| head -1`) or a closed standard output (`>&-`) is not one: whoever closed it
// wants no more.
std::atomic<int> stdout_error{0};

std::mutex& stdout_lock() {
  static std::mutex lock;
  return lock;
}

std::mutex& stderr_lock() {
  static std::mutex lock;
  return lock;
}

thread_local StdoutCapture* current_capture = nullptr;

}  // namespace

StdoutCapture::StdoutCapture(std::string& sink, std::optional<std::string>& report)
    : outer_(current_capture), sink_(sink), report_(report) {
  current_capture = this;
}

StdoutCapture::~StdoutCapture() {
  current_capture = outer_;
}

void offer_report(std::string json_text) {
  if (current_capture != nullptr) current_capture->report_ = std::move(json_text);
}

bool print_out(std::string_view text) {
  if (current_capture != nullptr) {
    current_capture->sink_.append(text);
    return true;
  }
  std::lock_guard guard(stdout_lock());
  const int error = write_all(STDOUT_FILENO, text);
  if (error != 0 && error != EPIPE && error != EBADF) {
    int none = 0;
    stdout_error.compare_exchange_strong(none, error);
  }
  return error == 0;
}

bool print_err(std::string_view text) {
  std::lock_guard guard(stderr_lock());
  return write_all(STDERR_FILENO, text) == 0;
}

std::optional<int> stdout_write_error() {
  const int error = stdout_error.load();
  if (error == 0) return std::nullopt;
  return error;
}

}  // namespace zelvane
