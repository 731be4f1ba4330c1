// Looking a program up on a PATH list the way the child's exec will.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zelvane::process {

/// What a candidate file must be to count as found.
enum class FileTest {
  Executable,  // a regular file this program may execute
  Exists,      // any regular file
};

/// Looks `name` up in the folders of `path_list` (a PATH value: folders separated by ':', an
/// empty entry meaning the current folder), in order, and returns the first `folder/name` that
/// passes `test`. Relative folders are taken from `base`, which should be absolute.
std::optional<std::filesystem::path> search_path_list(std::string_view path_list,
                                                      std::string_view name,
                                                      const std::filesystem::path& base,
                                                      FileTest test);

/// True when `path` is a regular file that passes `test`.
bool passes_file_test(const std::filesystem::path& path, FileTest test);

/// The folder a child starts in, made absolute: `cwd` (taken from this program's current
/// folder when relative), else the current folder; none when the current folder cannot be read.
std::optional<std::filesystem::path> child_base_folder(
    const std::optional<std::filesystem::path>& cwd);

/// A file of this program's own installed dependencies: `deps/<relative>` of the source tree the
/// running program was built in (found from its own path, up to three folders above it), or
/// `lib/zelvane/deps/<relative>` beside the `bin` folder of an installed program, when it is a
/// regular file. Nothing otherwise.
std::optional<std::filesystem::path> bundled_dependency(const std::filesystem::path& relative);

}  // namespace zelvane::process
