#include "paths/atomic_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/parallel.h"
#include "base/unique_fd.h"
#include "process/live_children.h"

namespace zelvane::paths {
namespace {

// Names the temporary files of this process; with the process id, every name is unique.
std::atomic<uint64_t> temporary_counter{0};

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), std::min<size_t>(bytes.size(), 1 << 30));
    if (written < 0) {
      if (errno == EINTR) continue;
      throw Error::last_os_error();
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void sync(int fd) {
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // A file system that cannot sync gives what it can.
    if (errno == EINVAL) return;
    throw Error::last_os_error();
  }
}

// Makes the rename itself durable; a folder that cannot be synced is no reason to fail a write
// that has already happened.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes into what stands at `path` when it is neither a regular file nor a folder (a device, a
// FIFO), as a shell's `>` does: renaming a file over it would replace the node itself. Returns
// false, having written nothing, when `path` is absent or turns out to be a regular file.
bool write_in_place_if_special(const std::filesystem::path& path, std::string_view bytes) {
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0 || S_ISREG(target.st_mode) || S_ISDIR(target.st_mode)) {
    return false;
  }
  // Neither created nor truncated: the node takes the bytes as they come. A FIFO waits here for
  // its reader.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw Error::last_os_error();
  try {
    // Replaced by a regular file since it was looked at: that one goes the atomic way.
    if (::fstat(fd, &target) == 0 && S_ISREG(target.st_mode)) {
      ::close(fd);
      return false;
    }
    write_all(fd, bytes);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0 && errno != EINTR) throw Error::last_os_error();
  return true;
}

}  // namespace

std::filesystem::path temporary_path_for(const std::filesystem::path& target, uint64_t seq) {
  std::string name = target.filename().native();
  name += fmt::format(".zelvane.{}.{}.tmp", ::getpid(), seq);
  return target.parent_path() / name;
}

namespace {

// The process id in `name` when it is "<file>.zelvane.<pid>.<seq>.tmp" for `file`.
std::optional<pid_t> temporary_owner(std::string_view name, std::string_view file) {
  const std::string prefix = fmt::format("{}.zelvane.", file);
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.starts_with(prefix) || !name.ends_with(kSuffix)) return std::nullopt;
  const std::string_view middle =
      name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
  const size_t dot = middle.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view pid = middle.substr(0, dot);
  const std::string_view seq = middle.substr(dot + 1);
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.size() <= 19 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(pid) || !digits(seq) || pid.size() > 9) return std::nullopt;
  pid_t value = 0;
  for (const char c : pid)
    value = value * 10 + (c - '0');
  return value;
}

}  // namespace

std::vector<std::filesystem::path> remove_stale_temporaries(const std::filesystem::path& target) {
  std::vector<std::filesystem::path> removed;
  const std::string file = target.filename().native();
  if (file.empty()) return removed;
  const std::filesystem::path folder =
      target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return removed;
  for (const std::filesystem::directory_entry& entry : it) {
    const std::optional<pid_t> pid = temporary_owner(entry.path().filename().native(), file);
    if (!pid || *pid <= 0 || *pid == ::getpid()) continue;
    // A process that still runs may be writing it now; one that cannot be signalled for want of
    // permission runs too.
    if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code kind_error;
    if (!std::filesystem::is_regular_file(entry.symlink_status(kind_error)) || kind_error) continue;
    if (::unlink(entry.path().c_str()) == 0)
      removed.push_back(target.parent_path() / entry.path().filename());
  }
  std::sort(removed.begin(), removed.end());
  return removed;
}

namespace {

// Writes `bytes` into the new file `fd`; with `replaced`, the file it replaces, it first takes
// that file's owner and mode. `fd` stays open.
void fill_unsynced(int fd, const struct stat* replaced, std::string_view bytes) {
  if (replaced != nullptr) {
    // The replacement keeps the owner: one run as root must not take a user's file over. A
    // file system without owners takes the content anyway; any other refusal keeps the file.
    struct stat made {};
    if (::fstat(fd, &made) == 0 &&
        (made.st_uid != replaced->st_uid || made.st_gid != replaced->st_gid) &&
        ::fchown(fd, replaced->st_uid, replaced->st_gid) != 0 && errno != ENOSYS &&
        errno != EOPNOTSUPP) {
      throw Error::last_os_error();
    }
    // Best effort: a file system without permission bits still takes the content.
    ::fchmod(fd, replaced->st_mode & 0777);
  }
  write_all(fd, bytes);
}

// Syncs and closes `fd`; it is closed whether the sync succeeds or not.
void sync_and_close(int fd) {
  try {
    sync(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // Linux releases the descriptor even when close reports EINTR.
  if (::close(fd) != 0 && errno != EINTR) throw Error::last_os_error();
}

// Writes `bytes` into the new file `fd`, syncs and closes it (see `fill_unsynced`). `fd` is
// closed whether it succeeds or not.
void fill_replacement(int fd, const struct stat* replaced, std::string_view bytes) {
  try {
    fill_unsynced(fd, replaced, bytes);
  } catch (...) {
    ::close(fd);
    throw;
  }
  sync_and_close(fd);
}

}  // namespace

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  if (write_in_place_if_special(path, bytes)) return;
  const uint64_t seq = temporary_counter.fetch_add(1, std::memory_order_relaxed);
  const std::filesystem::path temporary = temporary_path_for(path, seq);

  struct stat target {};
  const bool keep_mode = ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode);

  int fd = -1;
  // Listed from its creation, so that an interrupt removes it too; the listing outlives the
  // removal below.
  const process::ListedTemporaryFile listed(temporary, [&] {
    // A file of this name can only be the leftover of an earlier process with the same id.
    ::unlink(temporary.c_str());
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw Error::last_os_error();
  });
  try {
    fill_replacement(fd, keep_mode ? &target : nullptr, bytes);
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw Error::last_os_error();
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  sync_folder(path.parent_path());
}

void write_files_atomically(std::span<const FileWrite> files) {
  std::vector<std::exception_ptr> failures(files.size());
  const auto write_one = [&](std::size_t i) {
    try {
      with_file_context(FileAction::Writing, files[i].path,
                        [&] { write_file_atomically(files[i].path, files[i].bytes); });
    } catch (...) {
      failures[i] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> others;
    for (std::size_t i = 1; i < files.size(); ++i)
      others.emplace_back(write_one, i);
    if (!files.empty()) write_one(0);
  }
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

void write_file_atomically_at(int folder_fd, const std::filesystem::path& folder,
                              const std::string& name, std::string_view bytes) {
  const uint64_t seq = temporary_counter.fetch_add(1, std::memory_order_relaxed);
  const std::string temporary = temporary_path_for(name, seq).native();

  struct stat target {};
  const bool keep_mode = ::fstatat(folder_fd, name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISREG(target.st_mode);

  int fd = -1;
  const process::ListedTemporaryFile listed(folder / temporary, [&] {
    ::unlinkat(folder_fd, temporary.c_str(), 0);
    fd = ::openat(folder_fd, temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) throw Error::last_os_error();
  });
  try {
    fill_replacement(fd, keep_mode ? &target : nullptr, bytes);
    if (::renameat(folder_fd, temporary.c_str(), folder_fd, name.c_str()) != 0)
      throw Error::last_os_error();
  } catch (...) {
    ::unlinkat(folder_fd, temporary.c_str(), 0);
    throw;
  }
  ::fsync(folder_fd);
}

namespace {

int open_for_sync(int at, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(at, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void sync_descriptor(int fd) {
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == EROFS) return;
    throw Error::last_os_error();
  }
}

// How many files of one folder are held open at once while they are synced.
constexpr std::size_t kSyncBatch = 64;

// Syncs the open regular files `files`: their writeback is started for all of them first, so
// that the device takes their blocks together and the syncs that follow mostly find them written
// (each file still gets its own fsync). The descriptors are closed.
void sync_files(std::vector<UniqueFd>& files) {
  for (const UniqueFd& file : files)
    ::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  for (const UniqueFd& file : files)
    sync_descriptor(file.get());
  files.clear();
}

// Syncs every regular file and folder below the open folder `fd`, then the folder itself. Links
// are not followed; entries that go away meanwhile are passed over.
void sync_tree_at(int fd) {
  const int listing = ::dup(fd);
  if (listing < 0) throw Error::last_os_error();
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    throw Error::last_os_error();
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> held(dir, ::closedir);
  std::vector<UniqueFd> files;
  std::vector<std::string> folders;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      folders.emplace_back(name);
      continue;
    }
    if (type != DT_REG) continue;
    // Without blocking, should the name have become a pipe meanwhile: its sync then fails as
    // that of any file that cannot be synced.
    const int child = open_for_sync(fd, entry->d_name, O_NONBLOCK);
    if (child < 0) continue;
    UniqueFd file(child);
    // A file with other links is one of the folder in place, linked into the staged copy and
    // put on disk when that folder was; a file the staged copy writes is new, with one link.
    struct stat info {};
    if (::fstat(child, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink > 1) continue;
    files.push_back(std::move(file));
    if (files.size() == kSyncBatch) sync_files(files);
  }
  sync_files(files);
  for (const std::string& name : folders) {
    const int child = open_for_sync(fd, name.c_str(), O_DIRECTORY);
    if (child < 0) continue;
    const UniqueFd child_held(child);
    sync_tree_at(child);
  }
  sync_descriptor(fd);
}

}  // namespace

void sync_folder_tree(const std::filesystem::path& folder) {
  const int fd = open_for_sync(AT_FDCWD, folder.c_str(), O_DIRECTORY);
  if (fd < 0) throw Error::last_os_error();
  const UniqueFd held(fd);
  sync_tree_at(fd);
}

void sync_folder_entries(const std::filesystem::path& folder) {
  sync_folder(folder);
}

namespace {

// A file of `write_crate_file` written beside its target and not yet in place: its temporary
// file holds the new content, still open and not yet synced.
struct StagedWrite {
  std::filesystem::path target;
  std::filesystem::path temporary;
  UniqueFd fd;
  std::unique_ptr<process::ListedTemporaryFile> listed;
};

// Calls `work(i)`, which must not throw, for every i in [0, count), on as many threads.
void side_by_side(std::size_t count, const std::function<void(std::size_t)>& work) {
  if (count == 0) return;
  for_each_index(
      count, {.threads = static_cast<unsigned>(std::min<std::size_t>(count, 64)), .byte_budget = 0},
      [](std::size_t) { return std::uint64_t{0}; }, work);
}

// Whether something that is neither a regular file nor a folder stands at `path`.
bool is_special(const std::filesystem::path& path) {
  struct stat target {};
  return ::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode);
}

// Writes `bytes` into a new temporary file beside `target`, as `write_file_atomically` does,
// but neither syncs nor renames it. Throws the OS error, the temporary file removed.
StagedWrite stage_write(const std::filesystem::path& target, std::string_view bytes) {
  StagedWrite staged;
  staged.target = target;
  staged.temporary =
      temporary_path_for(target, temporary_counter.fetch_add(1, std::memory_order_relaxed));
  struct stat replaced {};
  const bool keep_mode = ::stat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
  int fd = -1;
  staged.listed = std::make_unique<process::ListedTemporaryFile>(staged.temporary, [&] {
    ::unlink(staged.temporary.c_str());
    fd = ::open(staged.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw Error::last_os_error();
  });
  staged.fd = UniqueFd(fd);
  try {
    fill_unsynced(fd, keep_mode ? &replaced : nullptr, bytes);
  } catch (...) {
    staged.fd = UniqueFd();
    ::unlink(staged.temporary.c_str());
    throw;
  }
  return staged;
}

// Puts the files of `staged` in place in list order, each as `write_file_atomically` would:
// its content on disk before it is renamed over its target. Their writeback is started for all
// of them first, so that the disk takes them together and one commit of the file system's
// journal serves them all; each folder they went into is synced once, at the end. Stops at the
// first failure: the files before it are in place (their folders synced), its temporary file
// and those of the files after it are removed, and its error is thrown with its path as
// context. `staged` is empty afterwards.
void put_in_place(std::vector<StagedWrite>& staged) {
  for (const StagedWrite& file : staged)
    ::sync_file_range(file.fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  // Each file's sync waits for the disk; side by side, the waits overlap.
  std::vector<std::exception_ptr> sync_failures(staged.size());
  side_by_side(staged.size(), [&](std::size_t i) {
    try {
      sync_and_close(staged[i].fd.release());
    } catch (...) {
      sync_failures[i] = std::current_exception();
    }
  });
  std::size_t placed = 0;
  std::exception_ptr failure;
  for (; placed < staged.size(); ++placed) {
    StagedWrite& file = staged[placed];
    try {
      with_file_context(FileAction::Writing, file.target, [&] {
        if (sync_failures[placed]) std::rethrow_exception(sync_failures[placed]);
        if (::rename(file.temporary.c_str(), file.target.c_str()) != 0)
          throw Error::last_os_error();
      });
    } catch (...) {
      failure = std::current_exception();
      break;
    }
  }
  for (std::size_t i = placed; i < staged.size(); ++i)
    ::unlink(staged[i].temporary.c_str());
  std::vector<std::filesystem::path> folders;
  for (std::size_t i = 0; i < placed; ++i) {
    std::filesystem::path folder = staged[i].target.parent_path();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(std::move(folder));
  }
  staged.clear();
  side_by_side(folders.size(), [&](std::size_t i) { sync_folder(folders[i]); });
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void write_crate_file(const std::filesystem::path& crate_dir, const CrateFileList& files) {
  // Written beside their targets first and put in place together, so that their syncs to disk
  // share the journal's commits; the files before a failure still go in place, in order.
  std::vector<StagedWrite> staged;
  for (const CrateFile& file : files) {
    const std::filesystem::path target = crate_dir / file.path;
    try {
      if (target.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(target.parent_path(), error);
        if (error) throw Error::from_code(error);
      }
      if (is_special(target)) {
        // Written into in place, in its turn.
        put_in_place(staged);
        with_file_context(FileAction::Writing, target,
                          [&] { write_file_atomically(target, file.text); });
        continue;
      }
      with_file_context(FileAction::Writing, target,
                        [&] { staged.push_back(stage_write(target, file.text)); });
    } catch (...) {
      // An earlier file that cannot be put in place fails first, as it would have alone.
      put_in_place(staged);
      throw;
    }
  }
  put_in_place(staged);
}

}  // namespace zelvane::paths

namespace zelvane::paths {

AtomicFileWriter::AtomicFileWriter(const std::filesystem::path& path) : target_(path) {
  const uint64_t seq = temporary_counter.fetch_add(1, std::memory_order_relaxed);
  temporary_ = temporary_path_for(path, seq).native();
  listed_.emplace(temporary_, [&] {
    // A file of this name can only be the leftover of an earlier process with the same id.
    ::unlink(temporary_.c_str());
    fd_ = UniqueFd(::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd_) throw Error::last_os_error();
  });
}

AtomicFileWriter::AtomicFileWriter(int folder_fd, const std::filesystem::path& folder,
                                   const std::string& name)
    : folder_fd_(folder_fd), target_(folder / name), name_(name) {
  const uint64_t seq = temporary_counter.fetch_add(1, std::memory_order_relaxed);
  temporary_ = temporary_path_for(name, seq).native();
  listed_.emplace(folder / temporary_, [&] {
    ::unlinkat(folder_fd_, temporary_.c_str(), 0);
    fd_ = UniqueFd(::openat(folder_fd_, temporary_.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd_) throw Error::last_os_error();
  });
}

AtomicFileWriter::~AtomicFileWriter() {
  if (committed_) return;
  if (folder_fd_ >= 0)
    ::unlinkat(folder_fd_, temporary_.c_str(), 0);
  else
    ::unlink(temporary_.c_str());
}

void AtomicFileWriter::append(std::string_view bytes) {
  // Written at the end it keeps, which a failed write or a truncation may have moved.
  while (!bytes.empty()) {
    const ssize_t written =
        ::pwrite(fd_.get(), bytes.data(), std::min<size_t>(bytes.size(), 1 << 30),
                 static_cast<off_t>(size_));
    if (written < 0) {
      if (errno == EINTR) continue;
      throw Error::last_os_error();
    }
    bytes.remove_prefix(static_cast<size_t>(written));
    size_ += static_cast<uint64_t>(written);
  }
}

void AtomicFileWriter::truncate(std::uint64_t size) {
  if (size >= size_) return;
  while (::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) throw Error::last_os_error();
  }
  size_ = size;
}

std::string AtomicFileWriter::read(std::uint64_t from, std::uint64_t count) const {
  std::string bytes;
  if (from >= size_) return bytes;
  count = std::min(count, size_ - from);
  bytes.resize(count);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n =
        ::pread(fd_.get(), bytes.data() + got, count - got, static_cast<off_t>(from + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error::last_os_error();
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

void AtomicFileWriter::commit() {
  if (folder_fd_ < 0) {
    struct stat target {};
    if (::stat(target_.c_str(), &target) == 0 && !S_ISREG(target.st_mode) &&
        !S_ISDIR(target.st_mode)) {
      // A device or a FIFO takes the bytes in place, as `write_file_atomically` gives them.
      constexpr std::uint64_t kPiece = std::uint64_t{1} << 20;
      std::string whole;
      for (std::uint64_t at = 0; at < size_; at += kPiece)
        whole += read(at, kPiece);
      if (write_in_place_if_special(target_, whole)) {
        committed_ = true;
        ::unlink(temporary_.c_str());
        listed_.reset();
        return;
      }
    }
  }
  struct stat target {};
  const bool keep_mode =
      folder_fd_ >= 0 ? ::fstatat(folder_fd_, name_.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISREG(target.st_mode)
                      : ::stat(target_.c_str(), &target) == 0 && S_ISREG(target.st_mode);
  fill_unsynced(fd_.get(), keep_mode ? &target : nullptr, {});
  sync(fd_.get());
  // Linux releases the descriptor even when close reports EINTR.
  if (::close(fd_.release()) != 0 && errno != EINTR) throw Error::last_os_error();
  if (folder_fd_ >= 0) {
    if (::renameat(folder_fd_, temporary_.c_str(), folder_fd_, name_.c_str()) != 0)
      throw Error::last_os_error();
  } else if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    throw Error::last_os_error();
  }
  committed_ = true;
  listed_.reset();
  if (folder_fd_ >= 0)
    ::fsync(folder_fd_);
  else
    sync_folder(target_.parent_path());
}

}  // namespace zelvane::paths
