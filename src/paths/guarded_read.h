// Reads of files and folders named inside a repository, which is untrusted input: a link out
// of the repository, a link to nothing, a FIFO or a folder where a file is expected are
// answered with a short reason instead of being followed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace zelvane::paths {

/// The answer of a guarded read of bytes.
struct RepoFileRead {
  enum class Kind { Absent, Bytes, Refused };
  Kind kind = Kind::Absent;
  std::string bytes;   // the whole file, for Bytes
  std::string reason;  // why the file was not read, for Refused
};

/// The answer of a guarded read of text.
struct RepoTextRead {
  enum class Kind { Absent, Text, Refused };
  Kind kind = Kind::Absent;
  std::string text;    // the whole file as UTF-8, for Text
  std::string reason;  // why the file was not read, for Refused
};

/// The answer of a guarded listing: the entry names sorted by their bytes, or a reason.
struct RepoDirListing {
  std::vector<std::string> names;
  std::optional<std::string> reason;  // set when the listing was refused
};

/// Reads `root/relative` whole. Absent when nothing is there; Refused with a reason for a link
/// leaving `root`, a link to nothing, anything but a regular file (a FIFO never blocks), or a
/// failed read. The file is opened without following a final link and the opened file's real
/// path must lie inside `root`, so a link swapped in after the checks cannot escape. Never throws.
RepoFileRead read_repo_file_guarded(const std::filesystem::path& root,
                                    const std::filesystem::path& relative);

/// A repository root with its canonical form, resolved once for the many reads of one run over
/// files that stay where they are meanwhile.
struct ResolvedRoot {
  std::filesystem::path root;
  std::filesystem::path canonical;
  /// The errno of a root that could not be resolved; the reads answer as the unresolved form
  /// would.
  int error = 0;
  /// The canonical root opened as a folder, below which a path free of links opens in one step;
  /// null when it could not be opened (the reads then take the long way).
  std::shared_ptr<const UniqueFd> folder;
};

/// Resolves `root` for `read_repo_file_guarded`. Never throws.
ResolvedRoot resolve_repo_root(const std::filesystem::path& root);

/// `read_repo_file_guarded` below a root resolved beforehand.
RepoFileRead read_repo_file_guarded(const ResolvedRoot& root,
                                    const std::filesystem::path& relative);

/// Like read_repo_file_guarded; content that is not valid UTF-8 (a binary file) is Refused with
/// "could not be read as text". Never throws.
RepoTextRead read_repo_text_file(const std::filesystem::path& root,
                                 const std::filesystem::path& relative);

/// `read_repo_text_file` below a root resolved beforehand.
RepoTextRead read_repo_text_file(const ResolvedRoot& root, const std::filesystem::path& relative);

/// Reads `root/relative` as read_repo_text_file does, handing it to `take` a line at a time (the
/// newline left out) instead of holding it whole. The answer holds no text. When it is Refused,
/// the lines already handed over are to be thrown away. Never throws but what `take` throws.
RepoTextRead read_repo_text_lines(const std::filesystem::path& root,
                                  const std::filesystem::path& relative,
                                  const std::function<void(std::string_view)>& take);

/// Lists the folder `root/relative`: its entry names (files and folders alike) sorted by bytes.
/// A missing folder lists as empty; a link leaving `root`, something that is not a folder, a
/// failed listing or an entry name that is not UTF-8 is answered with a reason. Never throws.
RepoDirListing list_repo_dir_guarded(const std::filesystem::path& root,
                                     const std::filesystem::path& relative);

/// How read_regular_file treats a link as the last component of the path.
enum class FinalLink { Follow, Refuse };

/// Reads `path` whole when it is a regular file; nothing when it cannot be opened or read, or is
/// a folder, FIFO, socket or device (opened non-blocking, so a FIFO never hangs the read).
std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             FinalLink final_link);

/// Reads `path` as read_regular_file does, handing it to `take` a block at a time instead of
/// holding it whole. False when it cannot be opened or read (the blocks before a failed read
/// have been handed over).
bool read_regular_file_blocks(const std::filesystem::path& path, FinalLink final_link,
                              const std::function<void(std::string_view)>& take);

/// As read_whole_regular_file, but anything other than a regular file (a folder, FIFO, socket
/// or device) is refused, without waiting on it, with Error "not a regular file"; a failed open
/// or read throws the operating system's error.
std::string read_only_regular_file(const std::filesystem::path& path, FinalLink final_link);

/// Reads the regular file at `path` whole when it holds at most `max_bytes` (a whole number of
/// MiB): the reads of a user's file that must end, in bounded memory. Anything other than a
/// regular file (a FIFO, a device such as /dev/zero, a folder) is refused without waiting on it
/// with Error "not a regular file", a longer file with "{} bytes, more than the {} MiB that are
/// read", and one that grows past the bound while it is read with "more than the {} MiB that are
/// read". A failed open or read throws the operating system's error.
std::string read_regular_file_within(const std::filesystem::path& path, FinalLink final_link,
                                     std::uint64_t max_bytes);

/// The same, throwing the operating system's error: "Is a directory" for a folder, "Invalid
/// argument" for a FIFO, socket or device.
std::string read_whole_regular_file(const std::filesystem::path& path, FinalLink final_link);

/// A regular file read a block at a time, opened and checked as read_whole_regular_file opens and
/// checks it, so that a long file is never held whole.
class RegularFileReader {
 public:
  /// Throws as read_whole_regular_file does for a file it cannot open or that is not regular.
  RegularFileReader(const std::filesystem::path& path, FinalLink final_link);

  /// Its size when it was opened: room to reserve, not a limit.
  std::uint64_t size() const { return size_; }

  /// Appends up to `count` of its next bytes to `out`; how many, 0 at its end. Throws the
  /// operating system's error of a failed read.
  std::size_t read_into(std::string& out, std::size_t count);

 private:
  UniqueFd fd_;
  std::uint64_t size_ = 0;
};

}  // namespace zelvane::paths
