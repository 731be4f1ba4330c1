// Import resolution: what one import of a listed file points at, for the unit scan.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "languages/python/front/front_end.h"
#include "languages/ts/front/tsconfig.h"
#include "model/language.h"
#include "model/sources.h"

namespace zelvane::analyze {

struct TargetWorkspace {
  std::string package;
  friend bool operator==(const TargetWorkspace&, const TargetWorkspace&) = default;
};

/// An import's target: another listed file, another package of the workspace, an outside
/// package, the standard library, or nothing that can be followed.
using ImportTarget = std::variant<model::ImportInternal, TargetWorkspace, model::ImportExternal,
                                  model::ImportStandard, model::ImportUnknown>;

/// What one unit scan shares between its import resolutions.
struct ResolutionContext {
  Language language = Language::Python;
  const model::FileTable* files = nullptr;
  const model::ProjectSources* sources = nullptr;
  std::optional<lang::PythonImportContext> python_context;
  /// The repository root, where TypeScript/JavaScript path aliases are read.
  std::filesystem::path root;
  /// The tsconfig path aliases of each importing folder, filled on first use.
  std::unordered_map<std::string, std::vector<ts::TsPathAlias>> ts_aliases;
};

/// The file index of the first listed candidate for a TS/JS module path: the path itself, its
/// ".js" or ".jsx" ending swapped for the TypeScript one, then each source extension, then an
/// index file of each extension.
std::optional<std::size_t> ts_import_candidates(std::string_view path,
                                                const model::FileTable& files);

/// The target of `specifier` imported by the listed file `importer`. Never fails.
ImportTarget resolve_unit_imports(ResolutionContext& context, std::string_view importer,
                                  std::string_view specifier);

}  // namespace zelvane::analyze
