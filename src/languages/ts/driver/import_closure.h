// The files a TS/JS unit's sources reach through their relative imports ("./x", "../y"), as a
// recording's fingerprint and coverage and the gate's view of the original follow them.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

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

}  // namespace zelvane::harness
