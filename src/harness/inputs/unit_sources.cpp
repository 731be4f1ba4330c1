/*
 * Walks the import graph from a set of starting files and returns every file reached. A shared
 * worklist loop pops a file, reads it, asks a callback which files it names and queues those not
 * yet seen, provided they lie under the root and outside the skipped folders. The two public
 * closure functions differ only in whose skip list they pass, while the unit-level entry point
 * hands the work to the driver row of the manifest's language.
 */
#include "harness/inputs/unit_sources.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/path_text.h"
#include "base/regex.h"
#include "base/utf8.h"
#include "harness/common/utilities.h"
#include "harness/driver_row.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"

namespace zelvane::harness {

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 4> kSkippedFolders = {".git", "__pycache__", "node_modules",
                                                             "site-packages"};

bool has_component(const fs::path& path, std::span<const std::string_view> names) {
  // Compares whole path components, so node_modules/m.py matches node_modules but a folder called
  // my_node_modules does not.
  for (const fs::path& part : path)
    if (std::find(names.begin(), names.end(), part.string()) != names.end()) return true;
  return false;
}

// The closure over the files `starting` reach through `targets`, accepting only files under
// `root` outside the `skipped` folders.
template <typename Targets>
std::vector<fs::path> closure_skipping(const fs::path& root, std::span<const fs::path> starting,
                                       std::span<const std::string_view> skipped, Targets targets) {
  const fs::path normal_root = root.lexically_normal();
  // Starting files enter without the root and folder checks below, so one inside a skipped folder
  // is still returned and followed.
  std::set<fs::path> seen(starting.begin(), starting.end());
  std::vector<fs::path> stack(starting.begin(), starting.end());
  while (!stack.empty()) {
    const fs::path path = std::move(stack.back());
    stack.pop_back();
    const std::optional<std::string> text = paths::read_utf8_file(path);
    // An unreadable file is already in `seen`, so it stays in the result and merely adds no
    // imports.
    if (!text) continue;
    for (const fs::path& found : targets(path, *text)) {
      // Normalizing must come before the prefix check: with root /r, /r/pkg/../../x starts with /r
      // as written but is really /x.
      const fs::path candidate = found.lexically_normal();
      if (!paths::path_starts_with(candidate, normal_root)) continue;
      if (has_component(candidate, skipped)) continue;
      // Inserting before pushing ends cycles: if a imports b and b imports a, the second insert of
      // a fails and nothing is queued.
      if (seen.insert(candidate).second) stack.push_back(candidate);
    }
  }
  return {seen.begin(), seen.end()};
}

}  // namespace

std::vector<fs::path> import_closure_outside(const fs::path& root,
                                             std::span<const fs::path> starting,
                                             std::span<const std::string_view> skipped,
                                             const ImportTargets& targets) {
  return closure_skipping(root, starting, skipped, targets);
}

std::vector<fs::path> import_closure(const fs::path& root, std::span<const fs::path> starting,
                                     const ImportTargets& targets) {
  return closure_skipping(root, starting, kSkippedFolders, targets);
}

std::vector<fs::path> unit_source_files(const model::Manifest& manifest,
                                        std::span<const fs::path> starting) {
  return driver_row(manifest.language).source_closure(manifest, starting);
}

}  // namespace zelvane::harness
