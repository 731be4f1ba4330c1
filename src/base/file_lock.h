// An exclusive lock between processes and threads: `flock` on a lock file, held by an open
// descriptor and released when it closes.
#pragma once

#include <filesystem>

namespace zelvane {

class FileLock {
 public:
  /// Opens `path` (creating it when missing, never truncating it) and waits, without a time-out,
  /// for an exclusive lock of the whole file. Throws "opening {}" with the path when the file
  /// cannot be opened, and the operating system's error when the lock cannot be taken.
  static FileLock acquire(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  /// Closes the file, which releases the lock.
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace zelvane
