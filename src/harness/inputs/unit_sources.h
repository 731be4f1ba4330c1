// The source files a recording depends on: a unit's starting files widened to the local files
// they import, for TS/JS, Python and Ruby units.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "model/manifest.h"

namespace zelvane::harness {

/// `starting` and every file below `root` reached from them through relative imports ("./x",
/// "../y"), followed transitively. A specifier is tried as written, then with ".ts", ".tsx",
/// ".mts", ".cts", ".js", ".mjs", ".cjs", "/index.ts", "/index.tsx", "/index.js" and
/// "/index.mjs" appended; the first existing file under `root` and outside node_modules is
/// taken. Unreadable files are kept and not followed. No duplicates, no fixed order.
std::vector<std::filesystem::path> ts_function_spans(
    const std::filesystem::path& root, std::span<const std::filesystem::path> starting);

/// `starting` widened to the local files they import: through `ts_function_spans` for TS/JS,
/// through `import`/`from` and `require_relative` lines for Python and Ruby; other languages
/// keep `starting`. Never fails. No duplicates, no fixed order.
std::vector<std::filesystem::path> unit_source_files(
    const model::Manifest& manifest, std::span<const std::filesystem::path> starting);

}  // namespace zelvane::harness
