// The packages and source files of a TypeScript/JavaScript repository: every folder with a
// package.json (and the root), and every module, test and component file with its package.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "model/sources.h"

namespace zelvane::ts {

/// Lists `root`: packages sorted by folder (the root package first), files sorted by path, each
/// file assigned to the deepest package folder that holds it. Reads only package.json files;
/// one that cannot be read or parsed is left out. Folders below the root that cannot be listed
/// are passed over into `unreadable_folders`. Throws the walk's Error when `root` cannot be
/// walked.
model::ProjectSources list_ts_sources(const std::filesystem::path& root);

/// The index of the package with the longest folder that holds `path` (the root package matches
/// every path); 0 when none does.
std::size_t owning_package_index(const std::vector<model::SourcePackage>& packages,
                                 std::string_view path);

}  // namespace zelvane::ts
