/*
 * Collects the files reachable through relative imports, starting from a given list. The result
 * vector doubles as the work queue: each entry is read, a regex pulls out its specifiers,
 * `resolve` turns each one into an existing file, and new files join the end. The `seen` set keeps
 * duplicates and import cycles from looping.
 */
#include "recording/ts_imports.h"

#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "base/path_text.h"
#include "base/regex.h"
#include "base/utf8.h"
#include "paths/canonical.h"
#include "paths/guarded_read.h"

namespace zelvane::recording {
namespace {

namespace fs = std::filesystem;

// Order decides between rivals: for "./x" beside both x.ts and x/index.ts, x.ts is taken.
constexpr std::string_view kSuffixes[] = {
    "",     ".ts",  ".tsx",      ".mts",       ".cts",      ".js",
    ".mjs", ".cjs", "/index.ts", "/index.tsx", "/index.js", "/index.mjs",
};

bool under_node_modules(const fs::path& path) {
  for (const fs::path& part : path) {
    if (part == "node_modules") return true;
  }
  return false;
}

std::optional<fs::path> resolve(const fs::path& root, const fs::path& importer,
                                std::string_view specifier) {
  const std::string base = path_utf8((importer.parent_path() / specifier).lexically_normal());
  for (const std::string_view suffix : kSuffixes) {
    // The suffix is joined as text because `/` with "/index.ts", an absolute path, would discard
    // the base.
    const fs::path candidate = fs::path(base + std::string(suffix)).lexically_normal();
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) continue;
    // A rejected candidate does not end the search; the next suffix is still tried.
    if (!paths::path_starts_with(candidate, root) || under_node_modules(candidate)) continue;
    return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::vector<fs::path> ts_function_spans(const fs::path& root, std::span<const fs::path> files) {
  static const Regex import_pattern(
      R"((?:\bfrom\s*|\bimport\s*\(?\s*|\brequire\s*\(\s*)["'](\.[^"'\n]*)["'])");
  std::vector<fs::path> out;
  std::set<fs::path> seen;
  for (const fs::path& file : files) {
    if (seen.insert(file).second) out.push_back(file);
  }
  // Candidates are normalized, so the root they are compared with must be too.
  const fs::path normal_root = root.lexically_normal();
  // `out` grows while it is walked: each file is followed once, in the order it was found.
  for (size_t i = 0; i < out.size(); ++i) {
    // A copy, since `push_back` below may reallocate `out` and leave a reference dangling.
    const fs::path current = out[i];
    const std::optional<std::string> text =
        paths::read_regular_file(current, paths::FinalLink::Follow);
    if (!text || !is_valid_utf8(*text)) continue;
    for (const Captures& found : import_pattern.captures_all(*text)) {
      const std::optional<fs::path> target = resolve(normal_root, current, found.text(1));
      if (target && seen.insert(*target).second) out.push_back(*target);
    }
  }
  return out;
}

}  // namespace zelvane::recording
