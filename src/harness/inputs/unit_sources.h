// The source files a recording depends on: a unit's starting files widened to the local files
// they import, for TS/JS, Python and Ruby units.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "model/manifest.h"

namespace zelvane::harness {

/// The local files a source file names, from its path and text.
using ImportTargets = std::function<std::vector<std::filesystem::path>(const std::filesystem::path&,
                                                                       std::string_view)>;

/// `starting` and every file reached from them through `targets`, followed transitively, each
/// once (paths normalized lexically), sorted by path; only files under `root` outside folders
/// named in `skipped` are taken. Files that cannot be read are kept and not followed. Never fails.
std::vector<std::filesystem::path> import_closure_outside(
    const std::filesystem::path& root, std::span<const std::filesystem::path> starting,
    std::span<const std::string_view> skipped, const ImportTargets& targets);

/// `import_closure_outside` skipping .git, __pycache__, node_modules and site-packages folders.
std::vector<std::filesystem::path> import_closure(const std::filesystem::path& root,
                                                  std::span<const std::filesystem::path> starting,
                                                  const ImportTargets& targets);

/// `starting` widened to the local files they import, as the unit's language follows them (its
/// driver row's `source_closure`: TS/JS's relative imports, `import`/`from`
/// and `require_relative` lines for Python and Ruby); other languages keep `starting`. Never
/// fails. No duplicates, no fixed order.
std::vector<std::filesystem::path> unit_source_files(
    const model::Manifest& manifest, std::span<const std::filesystem::path> starting);

}  // namespace zelvane::harness
