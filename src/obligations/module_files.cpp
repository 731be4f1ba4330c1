/*
 * Turns a Python import, as written, into the ordered list of repository paths it could mean,
 * working on text alone and never looking at the disk. The leading dots choose the starting
 * folders, the rest of the name becomes a path below them, and each resulting stem is tried as a
 * module and as a package.
 */
#include "obligations/module_files.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"

namespace zelvane::obligations {
namespace {

std::string join_path(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  return fmt::format("{}/{}", a, b);
}

}  // namespace

std::vector<std::string> python_module_file_candidates(std::string_view importer,
                                                       std::string_view module,
                                                       const std::vector<std::string>& roots) {
  std::size_t dots = 0;
  while (dots < module.size() && module[dots] == '.')
    ++dots;
  std::string rest(module.substr(dots));
  std::ranges::replace(rest, '.', '/');
  std::vector<std::string_view> folder = split_on(importer, '/');
  folder.pop_back();

  std::vector<std::string> stems;
  auto folder_text = [&] {
    std::string text;
    for (std::string_view segment : folder)
      text = join_path(text, segment);
    return text;
  };
  if (dots == 0) {
    if (rest.empty()) return {};
    // An absolute import tries the source roots in the order given, then the importer's own
    // folder.
    for (const std::string& root : roots)
      stems.push_back(join_path(root, rest));
    stems.push_back(join_path(folder_text(), rest));
  } else {
    // One dot means the importer's own folder, so only the further dots climb: `..x` in `a/b/c.py`
    // gives `a/x.py`, then `a/x/__init__.py`. Climbing above the root gives no candidates.
    for (std::size_t i = 1; i < dots; ++i) {
      if (folder.empty()) return {};
      folder.pop_back();
    }
    stems.push_back(join_path(folder_text(), rest));
  }
  std::vector<std::string> out;
  auto add = [&](std::string candidate) {
    if (std::ranges::find(out, candidate) == out.end()) out.push_back(std::move(candidate));
  };
  for (const std::string& stem : stems) {
    // With nothing after the dots the import names the folder itself, so only its `__init__.py`
    // qualifies.
    if (!rest.empty()) add(fmt::format("{}.py", stem));
    add(stem.empty() ? std::string("__init__.py") : fmt::format("{}/__init__.py", stem));
  }
  return out;
}

std::string squeeze_whitespace(std::string_view text) {
  std::vector<std::string_view> words = split_whitespace(text);
  return join(words, " ");
}

}  // namespace zelvane::obligations
