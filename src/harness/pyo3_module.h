// Where a PyO3 crate keeps its Python package: the wrapper module and the built extension that
// the drivers, the build step, `shadow` and `package` all load from the same place.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "model/manifest.h"

namespace zelvane::harness {

/// The crate's `python` folder and the unit's module name (`crate_name` with `-` made `_`).
std::pair<std::filesystem::path, std::string> python_module_location(
    const std::filesystem::path& crate_dir, const model::Manifest& manifest);

/// Where the built extension is installed: `python/<module>/_native.so`, a name under which the
/// interpreter imports it as the package's `_native`.
std::filesystem::path python_built_module_path(const std::filesystem::path& crate_dir,
                                               const model::Manifest& manifest);

}  // namespace zelvane::harness
