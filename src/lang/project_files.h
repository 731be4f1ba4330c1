// Small helpers the project listings share: the project folder's own name, the text of a file
// in the project, and the folder part of a listed path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyze/sources.h"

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

/// Sorts `sources.packages` by folder and `files` by path (both stable) and appends each file to
/// `sources.files` with the package that takes it by folder.
void add_listed_files(analyze::ProjectSources& sources,
                      std::vector<std::pair<std::string, analyze::FileKind>> files);

}  // namespace zelvane::lang
