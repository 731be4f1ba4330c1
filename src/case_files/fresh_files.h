// Copies of the repository paths that a whole-app run starts from, so that the original and the
// builds work on copies and never on the repository's own files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelvane::app_record {

/// Empties `destination` and copies each of `fresh` (paths relative to `root`) into it: a path
/// ending in "/" that names a folder gives its contents, any other the path itself at the same
/// relative place. Links are not copied. Returns nothing, touching nothing, when `fresh` is
/// empty. Throws "--fresh `{}`: give a path inside the repository, relative to it" for a path
/// that is absolute, holds "." or "..", or leads out of the repository through a link,
/// "--fresh `{}`: no such file or folder", and the errors of `copy_dir_recursive`.
std::optional<std::filesystem::path> fresh_copies(const std::filesystem::path& root,
                                                  const std::vector<std::string>& fresh,
                                                  const std::filesystem::path& destination);

/// Copies the file or folder `source` to `destination`, links skipped at every level. Throws
/// "directory nesting too deep while copying {}" past 64 levels, "reading metadata of {}" and
/// "copying {} to {}" over the file errors.
void copy_dir_recursive(const std::filesystem::path& source,
                        const std::filesystem::path& destination, int depth = 0);

}  // namespace zelvane::app_record
