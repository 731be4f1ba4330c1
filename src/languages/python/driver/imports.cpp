/*
 * Finds the Python files that a set of starting files imports, directly or through other files.
 * The closure walk hands over each file with its text; the text is matched against the import
 * pattern, and each import is turned into possible paths, of which only existing files are
 * returned. Imports that lead to no file under the folders tried are dropped without an error.
 */
#include "languages/python/driver/imports.h"

#include <string>
#include <string_view>
#include <system_error>

#include "base/regex.h"
#include "harness/common/utilities.h"
#include "harness/inputs/unit_sources.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// The error_code overload makes a path that cannot be examined count as no file, where the other
// would throw.
bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// Empty items are kept: "a,,b" gives three and empty text gives one, so callers skip blanks
// themselves.
std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> items;
  while (true) {
    const std::size_t comma = text.find(',');
    items.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 1);
  }
}

// Drops an alias: " numpy as np" gives "numpy".
std::string_view first_word(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  const std::size_t start = text.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  return text.substr(0, text.find_first_of(kBlanks));
}

// The files among `python_module_candidates` of `dotted` under `base` that exist.
void python_candidates(const fs::path& base, std::string_view dotted, std::vector<fs::path>& out) {
  for (fs::path& candidate : python_module_candidates(base, dotted))
    if (is_file(candidate)) out.push_back(std::move(candidate));
}

std::vector<fs::path> python_targets(const fs::path& root, const fs::path& file,
                                     std::string_view text) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : root;
  std::vector<fs::path> out;
  for (const Captures& captures : python_import_pattern().captures_all(text)) {
    if (captures.get(4)) {
      for (std::string_view item : split_commas(captures.text(4))) {
        const std::string_view word = first_word(item);
        if (word.empty()) continue;
        // The importing file's folder is tried before the root, and matches in both are kept.
        python_candidates(folder, word, out);
        python_candidates(root, word, out);
      }
      continue;
    }
    const std::size_t dots = captures.text(1).size();
    std::vector<fs::path> bases;
    if (dots == 0) {
      bases = {folder, root};
    } else {
      fs::path base = folder;
      // One dot means the file's own folder, so `..` climbs once.
      for (std::size_t k = 1; k < dots; ++k)
        base = base.has_parent_path() ? base.parent_path() : root;
      bases = {base};
    }
    const std::string_view module = captures.text(2);
    for (const fs::path& base : bases) {
      python_candidates(base, module, out);
      // An imported name may itself be a module: `from pkg import a` also tries pkg.a.
      for (std::string_view item : split_commas(captures.text(3))) {
        const std::string_view name = first_word(item);
        if (name.empty()) continue;
        python_candidates(base, std::string(module) + "." + std::string(name), out);
      }
    }
  }
  return out;
}

}  // namespace

std::vector<fs::path> python_source_closure(const model::Manifest& manifest,
                                            std::span<const fs::path> starting) {
  return import_closure(manifest.root, starting, [&](const fs::path& file, std::string_view text) {
    return python_targets(manifest.root, file, text);
  });
}

}  // namespace zelvane::harness
