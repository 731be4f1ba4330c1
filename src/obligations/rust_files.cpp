/*
 * Replaces files in a repository without exposing half-written content. `write_rust_file_checked`
 * runs the link and type checks first, because the write that follows already creates folders. The
 * write fills a temporary file, syncs it and renames it over the target, and its handled failures
 * after opening remove that temporary file.
 */
#include "obligations/rust_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "base/error.h"
#include "paths/canonical.h"

namespace zelvane::obligations {
namespace fs = std::filesystem;
namespace {

// Shared by all threads of the process, so names made in the same nanosecond still differ.
std::atomic<std::uint64_t> g_temp_counter{0};

std::string os_message(int code) {
  return std::error_code(code, std::system_category()).message();
}

// Whether `path` exists when examined without following links (a link to nothing included).
bool has_entry(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

bool resolves_inside_root(const fs::path& real_root, const fs::path& root, std::string_view rel) {
  std::error_code ec;
  fs::path target = fs::canonical(root / fs::path(rel), ec);
  if (ec) return true;
  return paths::path_starts_with(target, real_root);
}

void check_rust_write_target(const fs::path& root, std::string_view rel) {
  fs::path rust = root / "rust";
  if (has_entry(rust)) {
    std::error_code ec;
    // `is_directory` follows links, so a link to nothing, which `has_entry` reports as present, is
    // refused here.
    if (!fs::is_directory(rust, ec) || !paths::stays_inside_repo(root, "rust"))
      bail("rust is a link that leaves the repository or not a folder: nothing is written");
  }
  fs::path target = root / fs::path(rel);
  if (has_entry(target)) {
    std::error_code ec;
    if (!fs::is_regular_file(target, ec) || !paths::stays_inside_repo(root, fs::path(rel)))
      bail("{} is a link that leaves the repository or not a regular file: nothing is written",
           rel);
  }
}

std::vector<std::string> temp_file_candidates(std::string_view file_name) {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A clock set before 1970 would put a minus sign in the name.
  if (nanos < 0) nanos = 0;
  std::vector<std::string> names;
  names.reserve(16);
  for (int i = 0; i < 16; ++i)
    names.push_back(
        fmt::format(".{}.{}.{}.{}.tmp", file_name, ::getpid(), nanos, g_temp_counter.fetch_add(1)));
  return names;
}

void write_through_temp_file(const fs::path& root, std::string_view rel,
                             std::string_view contents) {
  fs::path target = root / fs::path(rel);
  fs::path parent = target.parent_path();
  // A `rel` ending in a slash has no file name to replace.
  if (parent.empty() || !target.has_filename()) bail("{} has no folder", rel);
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) bail("could not create {}: {}", display_path(parent), ec.message());

  fs::path temp;
  int fd = -1;
  for (const std::string& name : temp_file_candidates(target.filename().string())) {
    fs::path candidate = parent / name;
    // `O_EXCL` refuses a name that exists, even as a link, so no other file is opened. Only that
    // refusal tries the next name; other errors end the write.
    fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      temp = candidate;
      break;
    }
    if (errno != EEXIST) bail("could not write {}: {}", rel, os_message(errno));
  }
  if (fd < 0) bail("could not write {}: every temporary name was taken", rel);

  // Takes the code by value, since closing and removing may change `errno`. It throws, so the
  // callers do not continue.
  auto fail = [&](int code) {
    ::close(fd);
    remove_quietly(temp);
    bail("could not write {}: {}", rel, os_message(code));
  };
  std::size_t done = 0;
  // A write may take only part: if 4096 of 10000 bytes went out, the next starts at offset 4096.
  // An interrupted call is repeated.
  while (done < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // Syncing before the rename keeps a crash from leaving the target's name on content that never
  // reached the disk.
  if (::fsync(fd) != 0) fail(errno);
  ::close(fd);

  // Carries over the permissions of a regular file, so a 0755 script stays executable. `lstat`
  // does not follow a link at the target, and the rename replaces the link itself.
  struct stat old {};
  if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    (void)::chmod(temp.c_str(), old.st_mode & 07777);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    // Saved before the removal, which may overwrite `errno`.
    int code = errno;
    remove_quietly(temp);
    bail("could not write {}: {}", rel, os_message(code));
  }
}

void write_rust_file_checked(const fs::path& root, std::string_view rel,
                             std::string_view contents) {
  check_rust_write_target(root, rel);
  write_through_temp_file(root, rel, contents);
}

}  // namespace zelvane::obligations
