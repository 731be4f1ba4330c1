/*
 * Collects the local crates that a set of crates depends on by path. It works through a stack of
 * folders, reading each manifest and pushing every new folder it finds, so indirect dependencies
 * are reached as well. Anything that cannot be read, parsed or resolved is passed over rather than
 * reported.
 */
#include "lift/lift_dependencies.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "paths/canonical.h"
#include "paths/file_io.h"
#include "toml/document.h"

namespace zelvane::front_door {

namespace fs = std::filesystem;

namespace {

std::optional<toml::Document> read_manifest(const fs::path& folder) {
  const std::optional<std::string> text = paths::try_read_file(folder / "Cargo.toml");
  if (!text) return std::nullopt;
  try {
    return toml::Document::parse(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<fs::path> local_path_dependencies(const std::vector<fs::path>& crates,
                                              const fs::path& repo_root) {
  // Starting with the given crates marked as seen keeps them out of the result and ends cycles,
  // such as two crates that name each other.
  std::set<fs::path> seen(crates.begin(), crates.end());
  std::vector<fs::path> stack = crates;
  std::vector<fs::path> found;
  while (!stack.empty()) {
    const fs::path folder = stack.back();
    stack.pop_back();
    const std::optional<toml::Document> manifest = read_manifest(folder);
    if (!manifest) continue;
    for (const char* table : {"dependencies", "dev-dependencies", "build-dependencies"}) {
      const std::optional<toml::Item> deps = manifest->get({table});
      if (!deps || !deps->is_table_like()) continue;
      for (const auto& [name, dep] : deps->entries()) {
        // An entry like `plain = "1"` is only a version and has no path.
        if (!dep.is_table_like()) continue;
        const std::optional<toml::Item> path = dep.get("path");
        if (!path || path->kind() != toml::ItemKind::Value) continue;
        const std::string* text = path->value()->as_string();
        if (!text) continue;
        std::error_code ec;
        // Resolves the path against the crate's own folder. Links and ".." are gone afterwards, so
        // the tests below compare real locations and two spellings count as one folder.
        const fs::path dir = fs::canonical(folder / *text, ec);
        if (ec || !paths::path_starts_with(dir, repo_root) || !seen.insert(dir).second) continue;
        found.push_back(dir);
        stack.push_back(dir);
      }
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace zelvane::front_door
