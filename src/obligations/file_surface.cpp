/*
 * Merges a file's exports by name in one pass, keeping the order of first appearance and the
 * latest detail and line.
 */
#include "obligations/file_surface.h"

#include <unordered_map>
#include <utility>

namespace zelvane::obligations {

std::vector<SurfaceExport> upsert_by_name(std::vector<SurfaceExport> exports) {
  std::vector<SurfaceExport> merged;
  std::unordered_map<std::string, std::size_t> index;
  for (SurfaceExport& e : exports) {
    // `merged.size()` is the slot a new name is about to take; a known name keeps its old one.
    auto [at, fresh] = index.try_emplace(e.name, merged.size());
    if (fresh) {
      merged.push_back(std::move(e));
    } else {
      merged[at->second].detail = std::move(e.detail);
      merged[at->second].line = e.line;
    }
  }
  return merged;
}

}  // namespace zelvane::obligations
