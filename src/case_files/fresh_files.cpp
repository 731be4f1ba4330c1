/*
 * Fills a destination folder with copies of chosen repository paths, after removing what stood
 * there. Each entry is checked as text, then for existence, then for links among its parent
 * folders, and only then handed to the recursive copier. Entries are taken one at a time, so an
 * entry that is refused leaves the copies made before it in place.
 */
#include "case_files/fresh_files.h"

#include <fmt/format.h>

#include <system_error>

#include "base/error.h"
#include "paths/canonical.h"

namespace zelvane::app_record {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxCopyDepth = 64;

[[noreturn]] void outside_repository(std::string_view entry) {
  bail("--fresh `{}`: give a path inside the repository, relative to it", entry);
}

}  // namespace

void copy_dir_recursive(const fs::path& source, const fs::path& destination, int depth) {
  // The first call has depth 0, so levels 0 to 64 are copied and level 65 throws.
  if (depth > kMaxCopyDepth)
    bail("directory nesting too deep while copying {}", display_path(source));
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(source, ec);
  if (ec)
    throw Error::from_code(ec).add_context(
        fmt::format("reading metadata of {}", display_path(source)));
  if (fs::is_symlink(status)) return;
  if (!fs::is_directory(status)) {
    // An entry such as `a/b.txt` keeps its place below the destination, so the folder `a` may have
    // to be made first.
    if (destination.has_parent_path()) {
      fs::create_directories(destination.parent_path(), ec);
      if (ec) throw Error::from_code(ec);
    }
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
    if (ec)
      throw Error::from_code(ec).add_context(
          fmt::format("copying {} to {}", display_path(source), display_path(destination)));
    return;
  }
  fs::create_directories(destination, ec);
  if (ec) throw Error::from_code(ec);
  fs::directory_iterator it(source, ec);
  if (ec) throw Error::from_code(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    copy_dir_recursive(entry, destination / entry.filename(), depth + 1);
  }
  // A failed increment also turns the iterator into the end iterator, so only this check tells a
  // broken listing from a finished one.
  if (ec) throw Error::from_code(ec);
}

std::optional<fs::path> fresh_copies(const fs::path& root, const std::vector<std::string>& fresh,
                                     const fs::path& destination) {
  if (fresh.empty()) return std::nullopt;
  std::error_code ec;
  fs::remove_all(destination, ec);
  for (const std::string& entry : fresh) {
    const fs::path relative(entry);
    if (relative.empty() || relative.has_root_path()) outside_repository(entry);
    for (const fs::path& part : relative) {
      // A trailing "/" gives an empty last component, which is no step anywhere.
      if (part.empty()) continue;
      if (part == "." || part == "..") outside_repository(entry);
    }
    const fs::path source = root / relative;
    if (!fs::exists(source, ec)) bail("--fresh `{}`: no such file or folder", entry);
    // A link on the way must not lead the copy out of the repository.
    if (!paths::stays_inside_repo(root, relative.parent_path())) outside_repository(entry);
    // For a folder `src`, the entry `src/` puts its contents straight into the destination, while
    // `src` lands in `destination/src`.
    const bool contents = entry.ends_with('/') && fs::is_directory(source, ec);
    // An entry that is itself a link, named without a slash, passes the check on its parents and
    // then copies nothing.
    copy_dir_recursive(source, contents ? destination : destination / relative, 0);
  }
  return destination;
}

}  // namespace zelvane::app_record
