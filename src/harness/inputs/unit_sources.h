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

/// How `ts_import_closure` finds and resolves the relative imports ("./x", "../y") of a file.
enum class TsClosureMode {
  /// For the recording's fingerprint and coverage: specifiers matched by pattern in the text; a
  /// specifier is tried as written, then with ".ts", ".tsx", ".mts", ".cts", ".js", ".mjs",
  /// ".cjs", "/index.ts", "/index.tsx", "/index.js" and "/index.mjs" appended, and the first
  /// existing file under `root` and outside node_modules is taken, else the ".ts" twin of a
  /// ".js", ".mjs" or ".cjs" specifier there.
  Recorded,
  /// For the gate's view of the original: the imports the TS/JS scan reports, type-only ones not
  /// followed; the first of the same candidates that exists, else the ".ts" twin of a ".js",
  /// ".mjs" or ".cjs" specifier, kept only when it lies under `root` outside node_modules.
  Scanned,
};

/// `starting` and every file reached from them through relative imports, followed
/// transitively, each once (paths normalized lexically), sorted by path. Files that cannot be
/// read are kept and not followed. Never fails.
std::vector<std::filesystem::path> ts_import_closure(
    const std::filesystem::path& root, std::span<const std::filesystem::path> starting,
    TsClosureMode mode);

/// The local files a source file names, from its path and text.
using ImportTargets = std::function<std::vector<std::filesystem::path>(const std::filesystem::path&,
                                                                       std::string_view)>;

/// `starting` and every file reached from them through `targets`, followed transitively, each
/// once (paths normalized lexically), sorted by path; only files under `root` outside .git,
/// __pycache__, node_modules and site-packages folders are taken. Files that cannot be read are
/// kept and not followed. Never fails.
std::vector<std::filesystem::path> import_closure(const std::filesystem::path& root,
                                                  std::span<const std::filesystem::path> starting,
                                                  const ImportTargets& targets);

/// `starting` widened to the local files they import, as the unit's language follows them (its
/// driver row's `source_closure`: `ts_import_closure` in recorded mode for TS/JS, `import`/`from`
/// and `require_relative` lines for Python and Ruby); other languages keep `starting`. Never
/// fails. No duplicates, no fixed order.
std::vector<std::filesystem::path> unit_source_files(
    const model::Manifest& manifest, std::span<const std::filesystem::path> starting);

}  // namespace zelvane::harness
