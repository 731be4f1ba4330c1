/*
 * Reads, writes, copies and stamps whole files on top of POSIX calls. The throwing functions turn
 * a failed call into an Error, and the quiet readers turn failure into an empty optional.
 * Interrupted opens, reads and writes are retried, and short ones are continued until the bytes
 * are through. Writers that replace a file in use fill a temporary first and rename it as the last
 * step, so a reader sees the old content or the new, not a part.
 */
#include "paths/file_io.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/error.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "json/read.h"
#include "paths/atomic_write.h"
#include "paths/guarded_read.h"
#include "process/live_children.h"

namespace zelvane::paths {

namespace {

// The mode counts only when `flags` holds O_CREAT, and the umask still cuts it. O_CLOEXEC keeps
// the descriptor out of programs this process starts.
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
  // Only a first guess at the buffer: pipes, and files that report size 0 yet have content, start
  // at 0 and are read by growing.
  const std::size_t expected =
      ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0
          ? static_cast<std::size_t>(info.st_size)
          : 0;
  // A 10-byte file gets 11 bytes: the first read fills 10, the second asks for the spare one, gets
  // 0 and ends the loop without growing the buffer.
  std::string bytes(expected + 1, '\0');
  std::size_t size = 0;
  for (;;) {
    // A full buffer must grow before the read, since a read of zero bytes returns 0 and would pass
    // for the end of the file. A buffer of 1 jumps to 65536, one of 100000 to 200000.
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
    // Only Error becomes nothing; other exceptions, such as std::bad_alloc, pass through.
    return read_file_bytes(path);
  } catch (const Error&) {
    return std::nullopt;
  }
}

namespace {

// A write may take fewer bytes than offered, so the part taken is dropped from the front and the
// rest offered again. Empty `bytes` makes no call.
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
  // The temporary descriptor lives until the end of the full expression, so it stays open
  // throughout write_all.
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

void write_staged_file(const std::filesystem::path& path, std::string_view bytes,
                       bool known_absent) {
  // Goes straight to the creation and saves the look. O_EXCL reports anything that stands there
  // after all as EEXIST, which falls through to the path below; other errors are final.
  if (known_absent) {
    int made;
    do {
      made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (made < 0 && errno == EINTR);
    if (made >= 0) {
      write_all(UniqueFd(made), bytes);
      return;
    }
    if (errno != EEXIST) throw Error::last_os_error();
  }
  // lstat judges a link itself, not its target, so a link counts as not regular and is replaced.
  struct stat before {};
  const bool present = ::lstat(path.c_str(), &before) == 0;
  const bool regular = present && S_ISREG(before.st_mode);
  // Different sizes already prove different content, so the file is read only when they agree.
  if (regular && static_cast<std::uintmax_t>(before.st_size) == bytes.size()) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // The extra byte reveals a file that grew since lstat: with 3 bytes wanted, reading 4 makes
    // `size` differ and the file is replaced. A failed open or read also leads to replacement, not
    // to an error.
    std::string held(bytes.size() + 1, '\0');
    std::size_t size = 0;
    while (fd && size < held.size()) {
      const ssize_t got = ::read(fd.get(), held.data() + size, held.size() - size);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      size += static_cast<std::size_t>(got);
    }
    if (fd && size == bytes.size() && std::string_view(held.data(), size) == bytes) return;
  }
  // Removes this name only, so another hard link to the old file keeps its content. A name already
  // gone is as good as removed.
  if (present && ::unlink(path.c_str()) != 0 && errno != ENOENT) throw Error::last_os_error();
  int made;
  do {
    made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (made < 0 && errno == EINTR);
  if (made < 0) throw Error::last_os_error();
  const UniqueFd fd(made);
  // Best effort, as the atomic writer's: a file system without permission bits still takes it.
  if (regular) ::fchmod(fd.get(), before.st_mode & 0777);
  write_all(fd, bytes);
}

void copy_file_stamped(const std::filesystem::path& source,
                       const std::filesystem::path& destination, FileTime mtime) {
  std::filesystem::path temporary = destination;
  // With process id 42, `lib.so` is copied to `lib.tmp-42` in the same folder, which keeps the
  // rename within one folder.
  temporary.replace_extension(fmt::format("tmp-{}", ::getpid()));
  try {
    with_file_context(FileAction::Copying, source, [&] {
      std::filesystem::copy_file(source, temporary,
                                 std::filesystem::copy_options::overwrite_existing);
    });
  } catch (const Error&) {
    // A copy that stopped half-way leaves nothing behind.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw;
  }
  // UTIME_OMIT leaves the access time alone. The time is set before the rename, so the destination
  // does not appear with the time of the copy.
  const struct timespec times[2] = {
      {.tv_sec = 0, .tv_nsec = UTIME_OMIT},
      {.tv_sec = static_cast<time_t>(mtime.seconds),
       .tv_nsec = static_cast<long>(mtime.nanoseconds)},
  };
  // The time is a hint for staleness checks; a file system that refuses it still gets the file.
  (void)::utimensat(AT_FDCWD, temporary.c_str(), times, 0);
  with_file_context(FileAction::Replacing, destination,
                    [&] { std::filesystem::rename(temporary, destination); });
}

namespace {

// Names the scratch files' temporaries of this process, apart from the atomic writer's.
std::atomic<std::uint64_t> scratch_counter{0};

}  // namespace

void write_scratch_file(const std::filesystem::path& path, std::string_view bytes) {
  write_scratch_file_pieces(path, [&](const ScratchSink& put) { put(bytes); });
}

void write_scratch_file_pieces(const std::filesystem::path& path,
                               const std::function<void(const ScratchSink&)>& produce) {
  // The top bit puts these numbers at 2^63 and above: counter 0 gives 2^63, counter 1 gives 2^63 +
  // 1. Relaxed order is enough, as the numbers need only differ between threads.
  const std::filesystem::path temporary = temporary_path_for(
      path, (std::uint64_t{1} << 63) | scratch_counter.fetch_add(1, std::memory_order_relaxed));
  int fd = -1;
  const process::ListedTemporaryFile listed(temporary, [&] {
    ::unlink(temporary.c_str());
    // O_EXCL refuses an existing name, hence the unlink before it, which clears a leftover.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw Error::last_os_error();
  });
  try {
    produce([&](std::string_view rest) {
      while (!rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0) {
          if (errno == EINTR) continue;
          throw Error::last_os_error();
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
      }
    });
    const int closed = ::close(fd);
    // Cleared before the result is checked, so that the handler below does not close the same
    // number twice; another thread may already have been given it.
    fd = -1;
    if (closed != 0 && errno != EINTR) throw Error::last_os_error();
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw Error::last_os_error();
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
}

// stat follows links, so a change of the target shows. The inode tells apart a replacement with
// equal size and time. Any failure of stat counts as absent.
void hash_file_stamp(Sha256& hash, const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    hash.update(fmt::format("{}\nabsent\n", path.string()));
    return;
  }
  hash.update(fmt::format("{}\n{} {} {}.{} {} {}\n", path.string(), info.st_mode, info.st_size,
                          info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_dev, info.st_ino));
}

void write_file_if_changed(const std::filesystem::path& path, std::string_view bytes) {
  // An empty optional equals no string, so a missing file is written even when `bytes` is empty.
  if (read_regular_file(path, FinalLink::Follow) == bytes) return;
  write_file_atomically(path, bytes);
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // For an empty file this sets the fail bit of `text`, not of `in`, so the result is an empty
  // string and not nothing.
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  std::optional<std::string> text = read_regular_file(path, FinalLink::Follow);
  // Checked as a whole: one ill-formed sequence gives up the entire text.
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return text;
}

std::optional<json::Value> read_json_file(const std::filesystem::path& path) {
  const std::optional<std::string> text = read_utf8_file(path);
  if (!text) return std::nullopt;
  try {
    return json::parse(*text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace zelvane::paths
