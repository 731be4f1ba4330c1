// Replacing a file's content in one step, so that a reader or a crash leaves either the old
// content or the new, and writing the generated files of a unit crate that way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"
#include "process/live_children.h"

namespace zelvane::paths {

/// One generated file of a unit crate: its path relative to the crate folder, with forward
/// slashes ("src/port.rs"), and its text.
struct CrateFile {
  std::string path;
  std::string text;
};

/// The generated files of a unit crate, written in this order.
using CrateFileList = std::vector<CrateFile>;

/// The temporary file a write of `target` goes through: "<file name>.zelvane.<pid>.<seq>.tmp"
/// in the target's folder.
std::filesystem::path temporary_path_for(const std::filesystem::path& target, uint64_t seq);

/// Removes the temporary files beside `target` that writes of it by processes no longer running
/// left behind (killed between writing and renaming): regular files named as
/// `temporary_path_for` names them, whose process id is not a live process. Returns the ones
/// removed; files that cannot be looked at or removed stay, without a word.
std::vector<std::filesystem::path> remove_stale_temporaries(const std::filesystem::path& target);

/// Replaces the content of `path` with `bytes`: writes a temporary file beside it, syncs it to
/// disk and renames it over `path`. An existing target keeps its owner, group and permission
/// bits (a failure to give the owner back fails the write). A target that
/// is neither a regular file nor a folder (a device such as /dev/null, a FIFO) is written into
/// in place instead, never replaced. Throws the OS error of the failed step, with no context,
/// after removing the temporary file; the target then keeps its old content (or stays absent).
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

/// A replacement of a file's content written a piece at a time, so that a long content is never
/// held whole: the pieces go into the temporary file that `write_file_atomically` (or
/// `write_file_atomically_at`) writes, and `commit` puts it in place as that does. Until then the
/// target is untouched; a writer that is never committed removes its temporary file.
class AtomicFileWriter {
 public:
  /// Creates the temporary file beside `path`. Throws the OS error, having made nothing.
  explicit AtomicFileWriter(const std::filesystem::path& path);
  /// The same for the file `name` of the folder open as `folder_fd`, whose path is `folder`: the
  /// temporary file is made and renamed relative to the descriptor, which must outlive it.
  AtomicFileWriter(int folder_fd, const std::filesystem::path& folder, const std::string& name);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  /// Adds `bytes` after those written. Throws the OS error; what was written before stays.
  void append(std::string_view bytes);
  /// How many bytes it holds.
  std::uint64_t size() const { return size_; }
  /// Drops the bytes from `size` on. Throws the OS error.
  void truncate(std::uint64_t size);
  /// The bytes it holds from `from` on, `count` of them at most. Throws the OS error.
  std::string read(std::uint64_t from, std::uint64_t count) const;
  /// Replaces the target's content with the bytes written, as `write_file_atomically` (or
  /// `write_file_atomically_at`) replaces it with them: owner and mode kept, synced, renamed, the
  /// folder synced; a target of the path form that is neither a regular file nor a folder is
  /// written into in place. Throws the OS error of the failed step; the temporary file is then
  /// still there, for `read`, until the writer goes.
  void commit();

 private:
  int folder_fd_ = -1;  // the folder of the form relative to a descriptor, else -1
  std::filesystem::path target_;
  std::string name_;
  std::string temporary_;  // its name in the folder, or its whole path
  UniqueFd fd_;
  std::optional<process::ListedTemporaryFile> listed_;
  std::uint64_t size_ = 0;
  bool committed_ = false;
};

/// One file for `write_files_atomically`: where it goes and its bytes.
struct FileWrite {
  std::filesystem::path path;
  std::string_view bytes;
};

/// `write_file_atomically` for each of `files`, side by side on threads of their own, so that
/// their syncs to disk overlap. Every write runs to its end; then the first failure in list
/// order, if any, is thrown with its path as context, the files whose writes succeeded holding
/// their new content.
void write_files_atomically(std::span<const FileWrite> files);

/// `write_file_atomically` for the file `name` of the folder open as `folder_fd` (whose path,
/// for the signal clean-up of the temporary file, is `folder`): the temporary file is created
/// and renamed relative to the descriptor, and a link at `name` is replaced, never followed.
void write_file_atomically_at(int folder_fd, const std::filesystem::path& folder,
                              const std::string& name, std::string_view bytes);

/// Puts on disk every regular file and folder below `folder`, and `folder` itself: for a staged
/// folder whose files were written without a sync each, before it is moved into place. Only
/// those files are synced, not the rest of the file system; links are not followed. A regular
/// file with more than one link is taken as on disk already: it is a file of the folder in
/// place, linked into the staged copy, and was synced when that folder was put in place (every
/// file the staged copy writes is a new one). A file system that cannot sync gives what it can;
/// any other failure throws the operating system's error.
void sync_folder_tree(const std::filesystem::path& folder);

/// Makes the renames and removals of entries of `folder` durable. Best effort: never fails.
void sync_folder_entries(const std::filesystem::path& folder);

/// Writes `files` under `crate_dir` in list order, creating missing folders. Each file replaces
/// its target as `write_file_atomically` replaces it, its content on disk first; the files are
/// written beside their targets first and their syncs run side by side, then they are renamed
/// into place in list order and each folder is synced once. A target that is neither a regular
/// file nor a folder is written into in place, in its turn. Stops at the first failure, files
/// written before it staying: a folder that cannot be created throws its OS error unchanged, a
/// failed write throws "writing <path>" over its cause.
void write_crate_file(const std::filesystem::path& crate_dir, const CrateFileList& files);

}  // namespace zelvane::paths
