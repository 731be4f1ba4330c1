// The packages and source files of a TypeScript/JavaScript repository: every folder with a
// package.json (and the root), and every module, test and component file with its package.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/sources.h"

namespace zelvane::ts {

/// Lists `root`: packages sorted by folder (the root package first), files sorted by path, each
/// file assigned to the deepest package folder that holds it. Reads only package.json files;
/// one that cannot be read or parsed is left out. Folders below the root that cannot be listed
/// are passed over into `unreadable_folders`. Throws the walk's Error when `root` cannot be
/// walked.
model::ProjectSources list_ts_sources(const std::filesystem::path& root);

/// The packages by folder, to find the one that holds a path.
class PackageOwners {
 public:
  /// `packages` must outlive this.
  explicit PackageOwners(const std::vector<model::SourcePackage>& packages);

  /// The index of the package with the longest folder that holds `path` (the root package
  /// matches every path; of packages with one folder, the first); 0 when none does.
  std::size_t owner(std::string_view path) const;

 private:
  std::unordered_map<std::string_view, std::size_t> by_dir_;
};

}  // namespace zelvane::ts
