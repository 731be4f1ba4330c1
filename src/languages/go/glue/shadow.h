// The Go shadow package of a Go unit: imported in place of the original package, it runs the
// original, the Rust port through the wrapper package, or both side by side as ZELVANE_MODE says,
// counting and logging the calls whose results differ.
#pragma once

#include <string>
#include <string_view>

#include "model/manifest.h"

namespace zelvane::codegen {

/// The shadow package's source over the original package at `original_import_path`.
std::string go_shadow_source(const model::Manifest& manifest,
                             std::string_view original_import_path);

/// The go.mod of the shadow package's own module `module_path`: it requires the original's module
/// and the port's wrapper module, replaced by the folders given (relative to the shadow's folder),
/// so the package builds and tests on its own and the user's module takes it in with one step.
std::string go_shadow_mod_text(std::string_view module_path, std::string_view go_version,
                               std::string_view original_module, std::string_view original_version,
                               std::string_view original_folder, std::string_view port_module,
                               std::string_view port_folder);

}  // namespace zelvane::codegen
