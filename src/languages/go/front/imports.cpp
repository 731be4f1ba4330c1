// Go import paths classified as a file of a repository module, the standard library, or an
// outside module.
#include "front_end/common/source_paths.h"
#include "languages/go/front/front_end.h"

namespace zelvane::front_end {

// Finds the module that owns the import first, then a file in the matching folder. Without an
// owner, the text of the path alone decides.
model::ImportKind go_import_kind(std::string_view import, const model::FileTable& files,
                                 const std::vector<model::SourcePackage>& packages) {
  const model::SourcePackage* owner = nullptr;
  for (const model::SourcePackage& package : packages) {
    const std::string& name = package.name;
    // The slash test keeps example.com/application out of the module example.com/app; the size
    // test before it keeps the index in range.
    bool owns = import == name || (import.size() > name.size() && import.starts_with(name) &&
                                   import[name.size()] == '/');
    if (owns && (!owner || name.size() >= owner->name.size())) owner = &package;
  }
  if (!owner) {
    std::string_view first = import.substr(0, import.find('/'));
    // A first segment without a dot, as in os/exec, means the standard library; example.org/cli
    // starts with a domain.
    if (first.find('.') == std::string_view::npos) return model::ImportStandard{};
    return model::ImportExternal{std::string(import)};
  }
  std::string_view rest = import.substr(owner->name.size());
  while (rest.starts_with('/'))
    rest.remove_prefix(1);
  // With dir "tools" and rest "gen" the folder is tools/gen; with both empty it is the empty
  // string.
  std::string target = owner->dir.empty() ? std::string(rest)
                       : rest.empty()     ? owner->dir
                                          : owner->dir + "/" + std::string(rest);
  const std::pair<const std::string, std::size_t>* chosen = nullptr;
  for (const auto& entry : files) {
    const std::string& path = entry.first;
    if (folder_of(path) != target || path.size() <= 2 || !path.ends_with(".go") ||
        path.ends_with("_test.go"))
      continue;
    // Taking the smallest path makes the choice independent of the table's order.
    if (!chosen || path < chosen->first) chosen = &entry;
  }
  if (!chosen) return model::ImportUnknown{};
  return model::ImportInternal{chosen->second};
}

}  // namespace zelvane::front_end

namespace zelvane::front_end {

std::optional<std::string> go_declared_owner(std::string_view imported,
                                             const std::set<std::string>& declared) {
  std::string_view path = imported;
  // Drops one trailing segment per turn, so the first hit is the longest.
  while (!path.empty()) {
    if (const auto found = declared.find(std::string(path)); found != declared.end()) return *found;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) break;
    path = path.substr(0, slash);
  }
  return std::nullopt;
}

}  // namespace zelvane::front_end
