// The work folders and files of a unit crate (`.zelvane/`, `report/`, `shadow/`, `target/` and
// what they hold): written and removed only inside the crate, never through a link leading out.
#pragma once

#include <filesystem>

namespace zelvane::paths {

/// Refuses `<crate_dir>/<relative>` when it, or any folder between the crate and it, is a link
/// whose target lies outside the crate or does not exist. Throws "{} is a link that leaves the
/// crate; ..." or "{} is a link to nothing; ..." naming the link. Entries that do not exist yet
/// and links that stay inside the crate pass.
void refuse_links_leaving_crate(const std::filesystem::path& crate_dir,
                                const std::filesystem::path& relative);

/// `<crate_dir>/<relative>` after refuse_links_leaving_crate, created with its missing parents.
/// Throws "creating {}" over the operating system's error.
std::filesystem::path crate_work_folder(const std::filesystem::path& crate_dir,
                                        const std::filesystem::path& relative);

}  // namespace zelvane::paths
