/*
 * Finds the local files that Ruby sources load, by matching `require_relative` in their text and
 * not by running them. `import_closure` does the walk from the starting files under the unit's
 * root, and calls back here for the direct targets of each file.
 */
#include "languages/ruby/driver/imports.h"

#include <string>
#include <string_view>
#include <system_error>

#include "base/regex.h"
#include "harness/common/utilities.h"
#include "harness/inputs/unit_sources.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

bool is_file(const fs::path& path) {
  std::error_code error;
  // The overload with an error code returns false for a path that cannot be examined, where the
  // other would throw.
  return fs::is_regular_file(path, error);
}

std::vector<fs::path> ruby_targets(const fs::path& file, std::string_view text) {
  std::vector<fs::path> out;
  for (const Captures& captures : ruby_require_relative_pattern().captures_all(text)) {
    fs::path candidate = file.parent_path() / std::string(captures.text(1));
    // The name is taken relative to the folder of the requiring file: "util" in lib/kit.rb gives
    // lib/util.rb.
    if (!candidate.has_extension()) candidate += ".rb";
    if (is_file(candidate)) out.push_back(candidate);
  }
  return out;
}

}  // namespace

std::vector<fs::path> ruby_source_closure(const model::Manifest& manifest,
                                          std::span<const fs::path> starting) {
  return import_closure(manifest.root, starting, [](const fs::path& file, std::string_view text) {
    return ruby_targets(file, text);
  });
}

}  // namespace zelvane::harness
