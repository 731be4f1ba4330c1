#include "paths/crate_folder.h"

#include <system_error>

#include "base/error.h"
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
  with_file_context(FileAction::Creating, folder, [&] { fs::create_directories(folder); });
  return folder;
}

}  // namespace zelvane::paths
