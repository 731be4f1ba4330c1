// The local TypeScript/JavaScript files a set of start files reaches through relative imports,
// for the coverage of a TS/JS unit.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

namespace zelvane::recording {

/// `files` plus the files they import through relative specifiers ("./x", "../y"), followed
/// transitively, each once. A specifier is tried as written, then with ".ts", ".tsx", ".mts",
/// ".cts", ".js", ".mjs", ".cjs", "/index.ts", "/index.tsx", "/index.js" and "/index.mjs"
/// appended; the first existing file under `root` and outside node_modules is taken. Files that
/// cannot be read are kept but not followed. Never fails.
std::vector<std::filesystem::path> ts_function_spans(const std::filesystem::path& root,
                                                     std::span<const std::filesystem::path> files);

}  // namespace zelvane::recording
