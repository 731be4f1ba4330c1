// Small helpers the project listings share: the project folder's own name, the text of a file
// in the project, and the folder part of a listed path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvane::lang {

/// The last component of the project folder's absolute path (lossy UTF-8); "root" when it has
/// none.
std::string project_folder_name(const std::filesystem::path& root);

/// The text of `relative` below `root`, read through the repository guard; none when it cannot
/// be read as text.
std::optional<std::string> read_project_text(const std::filesystem::path& root,
                                             const std::filesystem::path& relative);

/// The part of a "/"-separated path before its last "/"; empty when it has none.
std::string_view folder_of(std::string_view path);

/// The part of a "/"-separated path after its last "/"; the whole path when it has none.
std::string_view file_name_of(std::string_view path);

}  // namespace zelvane::lang
