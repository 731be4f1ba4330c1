// What a repository walk yields for each file or folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace zelvane::paths {

/// An entry's own type; links are not followed.
enum class EntryType { Folder, File, Link, Other };

/// One file or folder met by a walk.
struct WalkEntry {
  std::filesystem::path path;  // the walk root joined with `relative`
  std::string relative;        // the path below the root with `/` separators; empty for the root
  std::size_t depth = 0;       // 0 for the root itself
  EntryType type = EntryType::Other;

  /// The entry's file name (the last component of `relative`); empty for the root.
  std::string_view name() const {
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string_view(relative)
                                      : std::string_view(relative).substr(slash + 1);
  }
  /// True for a folder that is not a link.
  bool is_folder() const { return type == EntryType::Folder; }
};

}  // namespace zelvane::paths
