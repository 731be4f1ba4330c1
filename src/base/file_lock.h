// An exclusive lock between processes and threads: `flock` on a lock file, held by an open
// descriptor and released when it closes.
#pragma once

#include <filesystem>
#include <utility>

#include "base/unique_fd.h"

namespace zelvane {

class FileLock {
 public:
  /// Opens `path` (creating it when missing, never truncating it) and waits, without a time-out,
  /// for an exclusive lock of the whole file. Throws "opening {}" with the path when the file
  /// cannot be opened, and the operating system's error when the lock cannot be taken.
  static FileLock acquire(const std::filesystem::path& path);

  /// Waits, without a time-out, for an exclusive lock of the whole file open as `fd`. Throws the
  /// operating system's error when the lock cannot be taken.
  static FileLock acquire(UniqueFd fd);

  // Moving keeps the lock; destroying closes the file, which releases it.

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace zelvane
