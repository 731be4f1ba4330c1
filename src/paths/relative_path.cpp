/*
 * Turns two paths into an import-style relative one by comparing their components from the front.
 * It works on the text alone and never touches the disk.
 */
#include "paths/relative_path.h"

#include <vector>

#include "base/utf8.h"

namespace zelvane::paths {

// From /repo/a/b to /repo/src/x.py the root and repo are shared, so a and b give two climbs and
// the result is ../../src/x.py. Equal paths leave nothing to join and give "./".
std::string relative_module_path(const std::filesystem::path& folder,
                                 const std::filesystem::path& target) {
  const std::vector<std::filesystem::path> from(folder.begin(), folder.end());
  const std::vector<std::filesystem::path> to(target.begin(), target.end());
  size_t common = 0;
  while (common < from.size() && common < to.size() &&
         from[common].native() == to[common].native()) {
    ++common;
  }
  std::string joined;
  const auto add = [&joined](std::string_view part) {
    if (!joined.empty()) joined += '/';
    joined += part;
  };
  for (size_t i = common; i < from.size(); ++i)
    add("..");
  for (size_t i = common; i < to.size(); ++i)
    add(utf8_lossy(to[i].native()));
  // Only a climb stands without "./": a name such as "..hidden" would read as a package name.
  if (joined == ".." || joined.starts_with("../")) return joined;
  return "./" + joined;
}

}  // namespace zelvane::paths
