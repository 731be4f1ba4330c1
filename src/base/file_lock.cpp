/*
 * Takes the lock in two steps, opening the file and then waiting on its descriptor, and repeats
 * either step when a signal interrupts it.
 */
#include "base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"

namespace zelvane {

FileLock FileLock::acquire(const std::filesystem::path& path) {
  UniqueFd fd = with_file_context(FileAction::Opening, path, [&] {
    int opened;
    do {
      // Close-on-exec keeps the descriptor out of programs started meanwhile, which could
      // otherwise hold the lock after its release here.
      opened = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) throw Error::last_os_error();
    return UniqueFd(opened);
  });
  return acquire(std::move(fd));
}

FileLock FileLock::acquire(UniqueFd fd) {
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) throw Error::last_os_error();
  }
  return FileLock(std::move(fd));
}

}  // namespace zelvane
