// Import resolution: what one import of a listed file points at, for the unit scan.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "analyze/sources.h"
#include "lang/language.h"
#include "lang/python.h"

namespace zelvane::analyze {

struct TargetWorkspace {
  std::string package;
  friend bool operator==(const TargetWorkspace&, const TargetWorkspace&) = default;
};

/// An import's target: another listed file, another package of the workspace, an outside
/// package, the standard library, or nothing that can be followed.
using ImportTarget =
    std::variant<ImportInternal, TargetWorkspace, ImportExternal, ImportStandard, ImportUnknown>;

/// What one unit scan shares between its import resolutions.
struct ResolutionContext {
  Language language = Language::Python;
  const FileTable* files = nullptr;
  const ProjectSources* sources = nullptr;
  std::optional<lang::PythonImportContext> python_context;
};

/// The target of `specifier` imported by the listed file `importer`. Never fails.
ImportTarget resolve_unit_imports(ResolutionContext& context, std::string_view importer,
                                  std::string_view specifier);

}  // namespace zelvane::analyze
