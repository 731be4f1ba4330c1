/*
 * Keeps the work files of a crate inside it in two ways. The free functions check a path link by
 * link and then use it by name. CrateFolder instead walks down from the crate once, keeps the last
 * folder open, and writes, opens, copies and removes relative to that descriptor, so renaming the
 * folder later does not redirect it. The stored paths give errors their context and let open_file
 * run the link check, which goes by path.
 */
#include "paths/crate_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"

namespace zelvane::paths {

namespace fs = std::filesystem;

void refuse_links_leaving_crate(const fs::path& crate_dir, const fs::path& relative) {
  std::error_code ec;
  const fs::path crate = fs::canonical(crate_dir, ec);
  if (ec) return;  // nothing to write into yet; the caller's own step reports it
  fs::path current = crate_dir;
  for (const fs::path& part : relative) {
    if (part.empty() || part == ".") continue;
    current /= part;
    const fs::file_status own = fs::symlink_status(current, ec);
    if (ec || !fs::exists(own)) return;  // nothing below a missing entry can be a link
    if (!fs::is_symlink(own)) continue;
    // Follows a whole chain of links, so a link to another link is judged by where the chain ends.
    const fs::path target = fs::canonical(current, ec);
    if (ec) {
      bail("{} is a link to nothing; zelvane writes a crate's work files only inside the crate",
           display_path(current));
    }
    if (!path_starts_with(target, crate)) {
      bail(
          "{} is a link that leaves the crate; zelvane writes a crate's work files only inside "
          "the crate",
          display_path(current));
    }
  }
}

fs::path crate_work_folder(const fs::path& crate_dir, const fs::path& relative) {
  refuse_links_leaving_crate(crate_dir, relative);
  const fs::path folder = crate_dir / relative;
  // A folder that already exists is no error here, so the call can be repeated.
  with_file_context(FileAction::Creating, folder, [&] { fs::create_directories(folder); });
  return folder;
}

namespace {

// `follow` is 0 or O_NOFOLLOW. Returns -1 on failure with errno still set by openat, which the
// callers read to tell a missing entry from a link.
int open_folder_at(int at, const char* name, int follow) {
  int fd;
  do {
    fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | follow);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

CrateFolder::CrateFolder(const fs::path& crate_dir, const fs::path& relative)
    : crate_dir_(crate_dir), relative_(relative), path_(crate_dir / relative) {
  with_file_context(FileAction::Creating, path_, [&] {
    // The crate folder itself may be reached through a link and is not created when missing; the
    // walk below creates folders only underneath it.
    UniqueFd current(open_folder_at(AT_FDCWD, crate_dir.c_str(), 0));
    if (!current) throw Error::last_os_error();
    fs::path walked;
    for (const fs::path& part : relative) {
      if (part.empty() || part == ".") continue;
      walked /= part;
      int next = open_folder_at(current.get(), part.c_str(), O_NOFOLLOW);
      if (next < 0 && errno == ENOENT) {
        // EEXIST means another process made the entry after the open above failed. The second open
        // then decides whether it is a folder, again without following a link.
        if (::mkdirat(current.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
          throw Error::last_os_error();
        next = open_folder_at(current.get(), part.c_str(), O_NOFOLLOW);
      }
      // A link can fail with either error under O_NOFOLLOW and O_DIRECTORY, and a plain file gives
      // ENOTDIR as well, so the entry itself is examined. For a plain file `next` stays negative
      // and the error is thrown below.
      if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
        struct stat own {};
        if (::fstatat(current.get(), part.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(own.st_mode)) {
          // A link inside the crate is the user's own arrangement: checked, then followed.
          refuse_links_leaving_crate(crate_dir, walked);
          next = open_folder_at(current.get(), part.c_str(), 0);
        }
      }
      if (next < 0) throw Error::last_os_error();
      current = UniqueFd(next);
    }
    // For `.zelvane/deep`, `current` has moved from the crate to `.zelvane` to `deep`. With `.` as
    // `relative` it is still the crate folder.
    fd_ = std::move(current);
  });
}

void CrateFolder::write_file(const std::string& name, std::string_view bytes) const {
  write_file_atomically_at(fd_.get(), path_, name, bytes);
}

UniqueFd CrateFolder::open_file(const std::string& name, int flags, unsigned mode) const {
  return with_file_context(FileAction::Opening, path_ / name, [&] {
    const auto open_at = [&](int follow) {
      int fd;
      do {
        fd = ::openat(fd_.get(), name.c_str(), flags | O_CLOEXEC | follow, mode);
      } while (fd < 0 && errno == EINTR);
      return fd;
    };
    // The first try never follows a link at the name, so even with O_CREAT nothing is made at its
    // target before the check.
    int fd = open_at(O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP) {
      // A link at the name: followed only once it is known to stay inside the crate. The check
      // goes by path, so the folder must still be where it was opened for it to mean anything.
      struct stat opened {};
      struct stat by_path {};
      // An equal device and inode pair shows that path_ still leads to the folder held in fd_.
      if (::fstat(fd_.get(), &opened) != 0 || ::stat(path_.c_str(), &by_path) != 0 ||
          opened.st_dev != by_path.st_dev || opened.st_ino != by_path.st_ino)
        bail(
            "{} moved while it was in use; zelvane writes a crate's work files only inside the "
            "crate",
            display_path(path_));
      refuse_links_leaving_crate(crate_dir_, relative_ / name);
      fd = open_at(0);
    }
    if (fd < 0) throw Error::last_os_error();
    return UniqueFd(fd);
  });
}

namespace {

// Removes `name` under the folder open as `at`, and all it holds, following no link.
void remove_tree_at(int at, const std::string& name) {
  // Files and links go in this one call. A folder fails with EISDIR or EPERM, depending on the
  // system, and is emptied below. An entry already gone counts as removed.
  if (::unlinkat(at, name.c_str(), 0) == 0 || errno == ENOENT) return;
  if (errno != EISDIR && errno != EPERM) throw Error::last_os_error();
  // If a link has replaced the folder since the call above, this open fails instead of listing the
  // link's target.
  const int fd = open_folder_at(at, name.c_str(), O_NOFOLLOW);
  if (fd < 0) throw Error::last_os_error();
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    throw Error::last_os_error();
  }
  // The names are gathered first, so the folder is not changed while it is being read.
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // is cleared before the loop and saved right after.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view child = entry->d_name;
    if (child != "." && child != "..") names.emplace_back(child);
  }
  const int listing_errno = errno;
  try {
    if (listing_errno != 0)
      throw Error::from_code(std::error_code(listing_errno, std::generic_category()));
    for (const std::string& child : names)
      remove_tree_at(::dirfd(listing), child);
  } catch (...) {
    ::closedir(listing);
    throw;
  }
  ::closedir(listing);
  // This removes only an empty folder: an entry added since the listing makes it fail and throw.
  if (::unlinkat(at, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    throw Error::last_os_error();
}

}  // namespace

bool CrateFolder::remove_tree(const std::string& name) const {
  return with_file_context(FileAction::Removing, path_ / name, [&] {
    struct stat own {};
    // remove_tree_at accepts a missing entry silently, so the lookup here is what yields false. It
    // does not follow links, so a link to nothing still counts as present.
    if (::fstatat(fd_.get(), name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return false;
      throw Error::last_os_error();
    }
    remove_tree_at(fd_.get(), name);
    return true;
  });
}

void CrateFolder::copy_in(const fs::path& from, const std::string& name) const {
  with_file_context(FileAction::Writing, path_ / name, [&] {
    const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) throw Error::last_os_error();
    // Opened after the source, so a source that cannot be opened leaves the old contents of `name`
    // alone. O_TRUNC discards them from here on.
    const UniqueFd out = open_file(name, O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<char> block(std::size_t{1} << 20);
    for (;;) {
      const ssize_t n = ::read(in.get(), block.data(), block.size());
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        throw Error::last_os_error();
      }
      // A write may take less than it was offered: with n = 1000 and 600 written, the next round
      // offers the remaining 400 from offset 600.
      for (ssize_t done = 0; done < n;) {
        const ssize_t wrote =
            ::write(out.get(), block.data() + done, static_cast<std::size_t>(n - done));
        if (wrote < 0) {
          if (errno == EINTR) continue;
          throw Error::last_os_error();
        }
        done += wrote;
      }
    }
  });
}

bool CrateFolder::remove_file(const std::string& name) const {
  return with_file_context(FileAction::Removing, path_ / name, [&] {
    // Without AT_REMOVEDIR a folder at `name` is not removed; it ends in the throw below.
    if (::unlinkat(fd_.get(), name.c_str(), 0) == 0) return true;
    if (errno == ENOENT) return false;
    throw Error::last_os_error();
  });
}

}  // namespace zelvane::paths
