// The work folders and files of a unit crate (`.zelvane/`, `report/`, `shadow/`, `target/` and
// what they hold): written and removed only inside the crate, never through a link leading out.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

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

/// A work folder of a unit crate, `<crate_dir>/<relative>`, held open while files are written
/// in it: each folder from the crate down is opened relative to the one above without following
/// a link (and created when missing), so the writes land in the folder that was checked even
/// when a link is put in place of it or of a folder above it afterwards. A folder that is a
/// link staying inside the crate is followed once `refuse_links_leaving_crate` passed it; one
/// that leaves the crate or leads nowhere is refused with its message.
class CrateFolder {
 public:
  /// Throws "creating {}" over the operating system's error, or the refusal of a link.
  CrateFolder(const std::filesystem::path& crate_dir, const std::filesystem::path& relative);

  /// `<crate_dir>/<relative>`.
  const std::filesystem::path& path() const { return path_; }

  /// Replaces the file `name` of the folder whole (`write_file_atomically_at`). Throws the
  /// operating system's error.
  void write_file(const std::string& name, std::string_view bytes) const;

  /// Opens the file `name` of the folder with `flags` (close-on-exec added; `mode` when it is
  /// created). A link at `name` that stays inside the crate is followed; one that leaves the
  /// crate or leads nowhere is refused with the message of `refuse_links_leaving_crate`, and
  /// nothing is created through it. Throws "opening {}" over the operating system's error.
  UniqueFd open_file(const std::string& name, int flags, unsigned mode = 0644) const;

  /// Copies the file `from` to the file `name` of the folder, a block at a time, replacing what
  /// `name` held in place. Throws "writing {}" over the operating system's error.
  void copy_in(const std::filesystem::path& from, const std::string& name) const;

  /// Removes the entry `name` of the folder (a link there itself, never what it leads to).
  /// True when it was removed, false when there was none; throws "removing {}" over any other
  /// error of the operating system.
  bool remove_file(const std::string& name) const;

  /// Removes the entry `name` of the folder and, when it is a folder, everything in it, each
  /// step relative to the folder above it and no link followed (a link is removed itself). True
  /// when there was something to remove; throws "removing {}" over the operating system's error.
  bool remove_tree(const std::string& name) const;

  /// The descriptor of the open folder, for steps relative to it (`linkat`, `renameat`).
  int fd() const { return fd_.get(); }

 private:
  std::filesystem::path crate_dir_;
  std::filesystem::path relative_;
  std::filesystem::path path_;
  UniqueFd fd_;
};

}  // namespace zelvane::paths
