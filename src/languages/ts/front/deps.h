// One package.json of a TS/JS repository read as a package of the project listing: its name,
// folder, source folder and the names of the packages it depends on.
#pragma once

#include <filesystem>
#include <string_view>

#include "model/sources.h"

namespace zelvane::ts {

/// Reads `<root>/<path>` (a package.json path relative to `root`). Throws Error "reading {path}"
/// when the file cannot be read as text and "parsing {path}" when it is not JSON.
model::SourcePackage read_package_deps(const std::filesystem::path& root, std::string_view path);

}  // namespace zelvane::ts
