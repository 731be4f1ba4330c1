// What one C# `using` namespace names: a folder of the project's files, the .NET runtime or a
// project's own name, or an outside package.
#include <algorithm>

#include "front_end/common/source_paths.h"
#include "languages/csharp/front/front_end.h"

namespace zelvane::front_end {
namespace {

// Works from the surest answer to the least sure: the first segment settles the runtime's
// namespaces, then the namespace, rewritten as a folder path, is looked up among the project's
// files, and what is left counts as a project's own name or an outside package. Packages are tried
// in the order given and the first one with a matching folder ends the search, so their order
// affects the result.
std::string dots_to_slashes(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '.', '/');
  return out;
}

}  // namespace

model::ImportKind csharp_import_kind(std::string_view import, const model::FileTable& files,
                                     const std::vector<model::SourcePackage>& packages) {
  std::string_view first = import.substr(0, import.find('.'));
  if (first == "System") return model::ImportStandard{};
  if (first == "Microsoft" && !import.starts_with("Microsoft.Extensions") &&
      !import.starts_with("Microsoft.AspNetCore") &&
      !import.starts_with("Microsoft.EntityFrameworkCore")) {
    return model::ImportStandard{};
  }

  // For a package App.Core and the import App.Core.Models, the candidates are Models and then
  // App/Core/Models.
  for (const model::SourcePackage& package : packages) {
    std::string_view rest = import;
    if (import.starts_with(package.name)) {
      rest = import.substr(package.name.size());
      while (rest.starts_with('.'))
        rest.remove_prefix(1);
    }
    for (const std::string& candidate : {dots_to_slashes(rest), dots_to_slashes(import)}) {
      // An import equal to the package name leaves nothing after the prefix, which names no
      // folder.
      if (candidate.empty()) continue;
      const std::pair<const std::string, std::size_t>* best = nullptr;
      for (const auto& entry : files) {
        std::string_view folder = folder_of(entry.first);
        // Only folders below the package's own count; the slash test keeps src/App from claiming
        // src/AppTests/Models.
        if (!package.dir.empty() &&
            !(folder.size() > package.dir.size() && folder.starts_with(package.dir) &&
              folder[package.dir.size()] == '/')) {
          continue;
        }
        // Whole segments must agree: Models fits src/Models but not src/ViewModels.
        bool matches = folder == candidate ||
                       (folder.size() > candidate.size() && folder.ends_with(candidate) &&
                        folder[folder.size() - candidate.size() - 1] == '/');
        // The smallest path wins, whatever order the table is iterated in.
        if (matches && (!best || entry.first < best->first)) best = &entry;
      }
      if (best) return model::ImportInternal{best->second};
    }
  }

  for (const model::SourcePackage& package : packages) {
    if (package.name == import) return model::ImportStandard{};
  }
  // At most two segments are kept: A.B.C becomes A.B, and A.B stays whole because the second find
  // returns npos.
  std::size_t dot = import.find('.');
  if (dot == std::string_view::npos) return model::ImportExternal{std::string(import)};
  std::size_t second = import.find('.', dot + 1);
  return model::ImportExternal{std::string(import.substr(0, second))};
}

}  // namespace zelvane::front_end
