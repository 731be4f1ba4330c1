// Import resolution: what one import of a listed file points at, for the unit scan.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "front_end/language_state.h"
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
  /// The repository root, where a language's import settings (tsconfig path aliases) are read.
  std::filesystem::path root;
  /// What the language keeps from one resolution of the scan to the next, made on first use.
  std::unique_ptr<front_end::LanguageState> language_state;
};

/// The target of `specifier` imported by the listed file `importer`. Never fails.
ImportTarget resolve_unit_imports(ResolutionContext& context, std::string_view importer,
                                  std::string_view specifier);

}  // namespace zelvane::analyze
