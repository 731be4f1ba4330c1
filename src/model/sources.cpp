/*
 * Matches a file path against the package folders by prefix and keeps the longest match in one
 * pass.
 */
#include "model/sources.h"

namespace zelvane::model {

std::size_t assign_package_by_folder(std::string_view path,
                                     const std::vector<SourcePackage>& packages) {
  std::size_t chosen = 0;
  bool found = false;
  std::size_t weight = 0;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const std::string& dir = packages[i].dir;
    // The slash check keeps folder "app" from taking "apple/x.c"; an empty folder takes any path.
    bool takes = dir.empty() ||
                 (path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/');
    if (!takes) continue;
    if (!found || dir.size() >= weight) {
      chosen = i;
      weight = dir.size();
      found = true;
    }
  }
  return chosen;
}

}  // namespace zelvane::model
