#include "paths/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/error.h"
#include "base/unique_fd.h"

namespace zelvane::recording {

namespace {

UniqueFd open_or_throw(const std::filesystem::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw Error::last_os_error();
  return UniqueFd(fd);
}

}  // namespace

std::string read_file_bytes(const std::filesystem::path& path) {
  const UniqueFd fd = open_or_throw(path, O_RDONLY);
  // Read straight into a string of the file's size, one byte more to see the end; a file that
  // grows meanwhile is read on to its end.
  struct stat info {};
  const std::size_t expected =
      ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0
          ? static_cast<std::size_t>(info.st_size)
          : 0;
  std::string bytes(expected + 1, '\0');
  std::size_t size = 0;
  for (;;) {
    if (size == bytes.size()) bytes.resize(std::max<std::size_t>(bytes.size() * 2, 65536));
    const ssize_t got = ::read(fd.get(), bytes.data() + size, bytes.size() - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Error::last_os_error();
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  bytes.resize(size);
  return bytes;
}

std::optional<std::string> try_read_file(const std::filesystem::path& path) {
  try {
    return read_file_bytes(path);
  } catch (const Error&) {
    return std::nullopt;
  }
}

namespace {

void write_all(const UniqueFd& fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd.get(), bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      throw Error::last_os_error();
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
}

}  // namespace

void write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
  write_all(open_or_throw(path, O_WRONLY | O_CREAT | O_TRUNC), bytes);
}

void write_new_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
  const UniqueFd fd = open_or_throw(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
  write_all(fd, bytes);
  // On disk before the caller renames it into place: a crash then leaves the old file or the
  // whole new one. A file system that cannot sync gives what it can.
  while (::fsync(fd.get()) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL) break;
    throw Error::last_os_error();
  }
}

}  // namespace zelvane::recording
