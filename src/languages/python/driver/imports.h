// The local files a Python unit's sources import, followed from the `import` and `from` lines:
// what a recording of the unit depends on.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "model/manifest.h"

namespace zelvane::harness {

/// `starting` and the files under the unit's root they import, transitively (modules found
/// beside the importing file or under the root, relative imports from their package). Never
/// fails.
std::vector<std::filesystem::path> python_source_closure(
    const model::Manifest& manifest, std::span<const std::filesystem::path> starting);

}  // namespace zelvane::harness
