#include "paths/guarded_read.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/line_splitter.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "paths/canonical.h"

namespace zelvane::paths {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLeavesRepository = "a link that leaves the repository";
constexpr std::string_view kLinkToNothing = "a link to nothing";
constexpr std::string_view kNotRegularFile = "not a regular file";
constexpr std::string_view kCouldNotBeRead = "could not be read";
constexpr std::string_view kNotText = "could not be read as text";
constexpr std::string_view kNotFolder = "not a folder";

std::string could_not_be_examined(int code) {
  return fmt::format("could not be examined: {}", Error::os(code).render());
}

std::string could_not_be_read(int code) {
  return fmt::format("{}: {}", kCouldNotBeRead, Error::os(code).render());
}

std::string could_not_be_listed(int code) {
  return fmt::format("could not be listed: {}", Error::os(code).render());
}

UniqueFd open_no_block(const fs::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

// Reads `fd` to its end. `size` is its size as an fstat just told (asked here when not given):
// room to reserve, not a limit, since the file may still change.
std::optional<std::string> read_all(int fd, std::optional<off_t> size = std::nullopt) {
  std::string content;
  if (!size) {
    struct stat info;
    if (::fstat(fd, &info) == 0) size = info.st_size;
  }
  if (size && *size > 0) content.reserve(static_cast<std::size_t>(*size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return content;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    content.append(buffer, static_cast<size_t>(n));
  }
}

// Whether `fd` is a regular file; its size goes to `size` when given.
bool is_regular(int fd, off_t* size = nullptr) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (size != nullptr) *size = info.st_size;
  return true;
}

// Where an open descriptor really points, as the kernel resolved it.
// One readlink into a buffer of a path's greatest length; a longer answer (cut short to the
// buffer's length) goes the long way.
std::optional<fs::path> real_path_of(int fd) {
  char link[32];
  const auto made = fmt::format_to_n(link, sizeof link - 1, "/proc/self/fd/{}", fd);
  *made.out = '\0';
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link, target, sizeof target);
  if (n < 0) return std::nullopt;
  if (static_cast<std::size_t>(n) < sizeof target) {
    return fs::path(std::string(target, static_cast<std::size_t>(n)));
  }
  std::error_code ec;
  fs::path real = fs::read_symlink(link, ec);
  if (ec) return std::nullopt;
  return real;
}

// The canonical forms of a repository root and of a path below it, each resolved once per read:
// an error is kept rather than thrown, since what it means depends on the step that needs it.
struct CanonicalPaths {
  fs::path root;
  int root_error = 0;
  fs::path path;
  int path_error = 0;
};

CanonicalPaths canonical_paths(const fs::path& root, const fs::path& path) {
  CanonicalPaths paths;
  std::error_code ec;
  paths.root = fs::canonical(root, ec);
  paths.root_error = ec.value();
  paths.path = fs::canonical(path, ec);
  paths.path_error = ec.value();
  return paths;
}

// The canonical form of `root/relative` when no part of `relative` is a link, "." or "..":
// the canonical root with `relative` appended, found with one lstat per folder on the way.
// `last` is the lstat of the whole path. None when the path needs the full resolution.
std::optional<fs::path> canonical_below(const fs::path& canonical_root, const fs::path& relative,
                                        const struct stat& last) {
  if (relative.empty() || relative.has_root_path()) return std::nullopt;
  fs::path resolved = canonical_root;
  auto part = relative.begin();
  const auto end = relative.end();
  while (part != end) {
    const fs::path& name = *part;
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    resolved /= name;
    if (++part == end) break;
    struct stat info;
    if (::lstat(resolved.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  }
  if (S_ISLNK(last.st_mode)) return std::nullopt;
  return resolved;
}

// Whether `paths.path` lies inside `paths.root`; a path or root that cannot be resolved counts as
// inside (the steps after this one refuse it).
bool stays_inside(const CanonicalPaths& paths) {
  if (paths.root_error != 0 || paths.path_error != 0) return true;
  return path_starts_with(paths.path, paths.root);
}

// A descriptor opened on a path free of links, without following a final link swapped in
// since the path was resolved. `error` is the errno of a failed open or check; `leaves` is set
// when the opened file's real path lies outside the canonical root.
struct OpenedInside {
  UniqueFd fd;
  int error = 0;
  bool leaves = false;
};

OpenedInside open_inside(const CanonicalPaths& paths, int flags) {
  OpenedInside opened;
  opened.fd = open_no_block(paths.path, flags | O_NOFOLLOW);
  if (!opened.fd) {
    opened.error = errno;
    return opened;
  }
  if (paths.root_error != 0) {
    opened.error = paths.root_error;
    return opened;
  }
  const fs::path& canonical_root = paths.root;
  const std::optional<fs::path> real = real_path_of(opened.fd.get());
  if (!real) {
    opened.error = EIO;
    return opened;
  }
  opened.leaves = !path_starts_with(*real, canonical_root);
  return opened;
}

RepoFileRead refused(std::string_view reason) {
  RepoFileRead read;
  read.kind = RepoFileRead::Kind::Refused;
  read.reason = reason;
  return read;
}

}  // namespace

ResolvedRoot resolve_repo_root(const fs::path& root) {
  ResolvedRoot resolved{.root = root};
  std::error_code ec;
  resolved.canonical = fs::canonical(root, ec);
  resolved.error = ec.value();
  if (resolved.error == 0) {
    UniqueFd folder(::open(resolved.canonical.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder) resolved.folder = std::make_shared<const UniqueFd>(std::move(folder));
  }
  return resolved;
}

namespace {

// Whether the kernel answered openat2 so far (false once it said it has none).
std::atomic<bool> openat2_known{true};

// Opens `relative` below `root`'s folder in one step when no part of it is a link and it names a
// regular file: the kernel refuses any link on the way and any step out of the folder, so the
// file is where the full checks would find it, without asking for each folder and for the
// opened file's real path. The file's kind is asked first, so nothing but a regular file is
// ever opened. None, with nothing opened, when that does not hold or cannot be told: the full
// checks then give the answer.
std::optional<RepoFileRead> open_plain_below(const ResolvedRoot& root, const fs::path& relative,
                                             UniqueFd& fd, off_t* size) {
  if (!root.folder || relative.empty() || relative.has_root_path() ||
      !openat2_known.load(std::memory_order_relaxed)) {
    return std::nullopt;
  }
  const int folder = root.folder->get();
  struct stat own;
  if (::fstatat(folder, relative.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(own.st_mode))
    return std::nullopt;
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long opened;
  do {
    opened = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    if (errno == ENOSYS) openat2_known.store(false, std::memory_order_relaxed);
    return std::nullopt;
  }
  UniqueFd file(static_cast<int>(opened));
  if (!is_regular(file.get(), size)) return std::nullopt;
  fd = std::move(file);
  RepoFileRead read;
  read.kind = RepoFileRead::Kind::Bytes;
  return read;
}

// Opens `root/relative` under the checks of read_repo_file_guarded: Absent, Refused, or Bytes with
// the descriptor in `fd` (and its size in `size` when given).
RepoFileRead open_repo_file_guarded(const ResolvedRoot& root, const fs::path& relative,
                                    UniqueFd& fd, off_t* size = nullptr) {
  if (std::optional<RepoFileRead> plain = open_plain_below(root, relative, fd, size))
    return std::move(*plain);
  const fs::path path = root.root / relative;
  struct stat own;
  if (::lstat(path.c_str(), &own) != 0) {
    if (errno == ENOENT) return {};
    return refused(could_not_be_examined(errno));
  }
  CanonicalPaths canonical{.root = root.canonical, .root_error = root.error};
  std::optional<fs::path> below =
      root.error == 0 ? canonical_below(root.canonical, relative, own) : std::nullopt;
  if (below) {
    canonical.path = std::move(*below);
  } else {
    std::error_code ec;
    canonical.path = fs::canonical(path, ec);
    canonical.path_error = ec.value();
  }
  if (!stays_inside(canonical)) return refused(kLeavesRepository);
  // What a path that is no link stands for, its lstat already tells.
  struct stat followed = own;
  if (S_ISLNK(own.st_mode) && ::stat(path.c_str(), &followed) != 0) return refused(kLinkToNothing);
  if (!S_ISREG(followed.st_mode)) return refused(kNotRegularFile);

  if (canonical.path_error != 0) return refused(kCouldNotBeRead);
  OpenedInside opened = open_inside(canonical, 0);
  if (opened.error != 0) return refused(could_not_be_read(opened.error));
  if (opened.leaves) return refused(kLeavesRepository);
  if (!is_regular(opened.fd.get(), size)) return refused(kNotRegularFile);
  fd = std::move(opened.fd);
  RepoFileRead read;
  read.kind = RepoFileRead::Kind::Bytes;
  return read;
}

}  // namespace

RepoFileRead read_repo_file_guarded(const fs::path& root, const fs::path& relative) {
  return read_repo_file_guarded(resolve_repo_root(root), relative);
}

RepoFileRead read_repo_file_guarded(const ResolvedRoot& root, const fs::path& relative) {
  UniqueFd fd;
  off_t size = 0;
  RepoFileRead read = open_repo_file_guarded(root, relative, fd, &size);
  if (read.kind != RepoFileRead::Kind::Bytes) return read;
  std::optional<std::string> content = read_all(fd.get(), size);
  if (!content) return refused(could_not_be_read(errno));
  read.bytes = std::move(*content);
  return read;
}

RepoTextRead read_repo_text_lines(const fs::path& root, const fs::path& relative,
                                  const std::function<void(std::string_view)>& take) {
  RepoTextRead read;
  UniqueFd fd;
  RepoFileRead opened = open_repo_file_guarded(resolve_repo_root(root), relative, fd);
  if (opened.kind == RepoFileRead::Kind::Absent) return read;
  read.kind = RepoTextRead::Kind::Refused;
  if (opened.kind == RepoFileRead::Kind::Refused) {
    read.reason = std::move(opened.reason);
    return read;
  }
  // A newline never falls inside a UTF-8 sequence: the text is valid when each line is.
  bool text = true;
  LineSplitter lines([&](std::string_view line) {
    if (text && !is_valid_utf8(line)) text = false;
    if (text) take(line);
  });
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      read.reason = could_not_be_read(errno);
      return read;
    }
    lines.feed(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
  lines.finish();
  if (!text) {
    read.reason = kNotText;
    return read;
  }
  read.kind = RepoTextRead::Kind::Text;
  return read;
}

RepoTextRead read_repo_text_file(const fs::path& root, const fs::path& relative) {
  return read_repo_text_file(resolve_repo_root(root), relative);
}

RepoTextRead read_repo_text_file(const ResolvedRoot& root, const fs::path& relative) {
  RepoFileRead bytes = read_repo_file_guarded(root, relative);
  RepoTextRead read;
  switch (bytes.kind) {
    case RepoFileRead::Kind::Absent:
      break;
    case RepoFileRead::Kind::Refused:
      read.kind = RepoTextRead::Kind::Refused;
      read.reason = std::move(bytes.reason);
      break;
    case RepoFileRead::Kind::Bytes:
      if (is_valid_utf8(bytes.bytes)) {
        read.kind = RepoTextRead::Kind::Text;
        read.text = std::move(bytes.bytes);
      } else {
        read.kind = RepoTextRead::Kind::Refused;
        read.reason = kNotText;
      }
      break;
  }
  return read;
}

RepoDirListing list_repo_dir_guarded(const fs::path& root, const fs::path& relative) {
  const fs::path path = root / relative;
  RepoDirListing listing;
  struct stat own;
  if (::lstat(path.c_str(), &own) != 0) {
    if (errno != ENOENT) listing.reason = could_not_be_examined(errno);
    return listing;
  }
  const CanonicalPaths canonical = canonical_paths(root, path);
  if (!stays_inside(canonical)) {
    listing.reason = kLeavesRepository;
    return listing;
  }
  struct stat followed;
  if (::stat(path.c_str(), &followed) != 0 || !S_ISDIR(followed.st_mode)) {
    listing.reason = kNotFolder;
    return listing;
  }

  if (canonical.path_error != 0) {
    listing.reason = could_not_be_listed(canonical.path_error);
    return listing;
  }
  OpenedInside opened = open_inside(canonical, O_DIRECTORY);
  if (opened.error != 0) {
    listing.reason = could_not_be_listed(opened.error);
    return listing;
  }
  if (opened.leaves) {
    listing.reason = kLeavesRepository;
    return listing;
  }
  DIR* dir = ::fdopendir(opened.fd.get());
  if (dir == nullptr) {
    listing.reason = could_not_be_listed(errno);
    return listing;
  }
  opened.fd.release();  // the stream owns the descriptor now
  struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  const std::unique_ptr<DIR, DirCloser> owned(dir);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        listing.names.clear();
        listing.reason = could_not_be_listed(errno);
        return listing;
      }
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!is_valid_utf8(name)) {
      listing.names.clear();
      listing.reason =
          fmt::format("holds an entry whose name is not UTF-8 (`{}`)", utf8_lossy(name));
      return listing;
    }
    listing.names.emplace_back(name);
  }
  std::sort(listing.names.begin(), listing.names.end());
  return listing;
}

std::string read_whole_regular_file(const fs::path& path, FinalLink final_link) {
  const UniqueFd fd = open_no_block(path, final_link == FinalLink::Refuse ? O_NOFOLLOW : 0);
  if (!fd) throw Error::last_os_error();
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) throw Error::last_os_error();
  if (S_ISDIR(info.st_mode)) throw Error::os(EISDIR);
  if (!S_ISREG(info.st_mode)) throw Error::os(EINVAL);
  std::optional<std::string> content = read_all(fd.get());
  if (!content) throw Error::last_os_error();
  return std::move(*content);
}

RegularFileReader::RegularFileReader(const fs::path& path, FinalLink final_link)
    : fd_(open_no_block(path, final_link == FinalLink::Refuse ? O_NOFOLLOW : 0)) {
  if (!fd_) throw Error::last_os_error();
  struct stat info;
  if (::fstat(fd_.get(), &info) != 0) throw Error::last_os_error();
  if (S_ISDIR(info.st_mode)) throw Error::os(EISDIR);
  if (!S_ISREG(info.st_mode)) throw Error::os(EINVAL);
  size_ = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
}

std::size_t RegularFileReader::read_into(std::string& out, std::size_t count) {
  const std::size_t from = out.size();
  out.resize(from + count);
  for (;;) {
    const ssize_t n = ::read(fd_.get(), out.data() + from, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      out.resize(from);
      throw Error::os(error);
    }
    out.resize(from + static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
  }
}

std::string read_only_regular_file(const fs::path& path, FinalLink final_link) {
  const UniqueFd fd = open_no_block(path, final_link == FinalLink::Refuse ? O_NOFOLLOW : 0);
  if (!fd) throw Error::last_os_error();
  if (!is_regular(fd.get())) throw Error(std::string(kNotRegularFile));
  std::optional<std::string> content = read_all(fd.get());
  if (!content) throw Error::last_os_error();
  return std::move(*content);
}

std::string read_regular_file_within(const fs::path& path, FinalLink final_link,
                                     std::uint64_t max_bytes) {
  const UniqueFd fd = open_no_block(path, final_link == FinalLink::Refuse ? O_NOFOLLOW : 0);
  if (!fd) throw Error::last_os_error();
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) throw Error::last_os_error();
  if (!S_ISREG(info.st_mode)) throw Error(std::string(kNotRegularFile));
  const std::uint64_t mib = max_bytes >> 20;
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes)
    throw Error(fmt::format("{} bytes, more than the {} MiB that are read", info.st_size, mib));
  std::string content;
  content.reserve(static_cast<std::size_t>(info.st_size));
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n == 0) return content;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error::last_os_error();
    }
    if (content.size() + static_cast<std::size_t>(n) > max_bytes)
      throw Error(fmt::format("more than the {} MiB that are read", mib));
    content.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

bool read_regular_file_blocks(const fs::path& path, FinalLink final_link,
                              const std::function<void(std::string_view)>& take) {
  const UniqueFd fd = open_no_block(path, final_link == FinalLink::Refuse ? O_NOFOLLOW : 0);
  if (!fd || !is_regular(fd.get())) return false;
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    take(std::string_view(buffer.data(), static_cast<size_t>(n)));
  }
}

std::optional<std::string> read_regular_file(const fs::path& path, FinalLink final_link) {
  const UniqueFd fd = open_no_block(path, final_link == FinalLink::Refuse ? O_NOFOLLOW : 0);
  if (!fd || !is_regular(fd.get())) return std::nullopt;
  return read_all(fd.get());
}

}  // namespace zelvane::paths
