// Path and name helpers the front ends share: the folder of a listed file, a joined import path
// made canonical, and the name of a project's own package.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/sources.h"
#include "paths/walk.h"

namespace zelvane::front_end {

/// The files that the walk `builder` yields, in its order (sorted by name), with the ignore files
/// honoured also outside a git checkout. A folder below the root that cannot be listed is passed
/// over and added to `unreadable`; a root that cannot be listed yields nothing.
std::vector<paths::WalkEntry> project_files(paths::WalkBuilder builder,
                                            std::vector<model::UnreadableEntry>& unreadable);

/// The folder of a "/"-separated path: the text before its last "/", empty without one.
std::string_view folder_of(std::string_view path);

/// The part of a "/"-separated path after its last "/"; the whole path when it has none.
std::string_view file_name_of(std::string_view path);

/// `path` split at "/", without empty and "." components, each ".." removing the component
/// before it, joined again; none when a ".." has nothing left to remove.
std::optional<std::string> normalise_joined_path(std::string_view path);

/// The lines of a project file: split at "\n", a "\r" before it dropped, no empty line after a
/// final "\n".
std::vector<std::string_view> text_lines(std::string_view text);

/// The text of the project file `root/relative` through the repository guard; none when it is
/// missing, refused or not UTF-8 text.
std::optional<std::string> read_project_text(const std::filesystem::path& root,
                                             const std::filesystem::path& relative);

/// The name of the package of the project folder itself: the folder's last path component, or
/// "root" when it has none.
std::string project_package_name(const std::filesystem::path& root);

/// The unit of a JVM class path ("com/acme/Text"): the listed file
/// "<root>/com/acme/Text<extension>", else the smallest listed file directly in the folder
/// "<root>/com/acme", trying each package's source root in order; none when no package has either.
std::optional<std::size_t> find_class_path_unit(const model::FileTable& files,
                                                std::string_view class_path,
                                                const std::vector<model::SourcePackage>& packages,
                                                std::string_view extension);

/// Sorts the packages by folder and `files` (path and kind) by path, both by bytes, and appends
/// the files to `sources`, each given the package that takes it by folder.
void finish_project_sources(model::ProjectSources& sources,
                            std::vector<std::pair<std::string, model::FileKind>> files);

}  // namespace zelvane::front_end
