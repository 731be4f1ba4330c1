// Writing the prepared edits of a switch into the application's files: each file only while it
// still holds the text the edit was made from, each through a temporary file and a rename, and
// the files already written put back when a later one fails.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "switching/switched.h"

namespace zelvane::switching {

/// One prepared edit: the file, its text when the edit was made, and its new text.
struct Change {
  std::filesystem::path path;
  std::string before;
  std::string after;
};

/// Writes `changes` in order and returns `report` unchanged. On the first failure puts back the
/// files written before it and throws the failure under "no file was changed", or, when some
/// file could not be put back, under "these files keep the change: {}" after logging the switch
/// of `command` ("enable", "disable") with only those files.
Switched apply_switch_changes(const std::filesystem::path& crate_dir, std::string_view command,
                              Switched report, const std::vector<Change>& changes);

/// Tries to put one written change back; returns whether the file still holds the change (it
/// cannot be read, was changed again since, or the write back failed).
bool file_keeps_change(const Change& change);

}  // namespace zelvane::switching
