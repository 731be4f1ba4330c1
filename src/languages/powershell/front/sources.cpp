// The packages and source files of a PowerShell project: scripts and modules, and one package
// per module manifest with the modules it requires.
#include <algorithm>

#include "base/ascii.h"
#include "base/regex.h"
#include "base/text.h"
#include "effects/patterns.h"
#include "front_end/common/source_paths.h"
#include "languages/powershell/front/front_end.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"

namespace zelvane::front_end {
namespace {

using model::ProjectSources;
using model::SourcePackage;

// Walks a project once and splits what it finds into packages, from module manifests, and script
// files marked as source or test. Manifests are read as text: the required modules value is cut
// out by bracket depth, stripped of comments and searched with this pattern. A root package is
// added when no manifest supplies one, and the shared finishing step then receives packages and
// files together.
const Regex& required_module_pattern() {
  // Group 1 holds the value of a ModuleName key and group 2 any other quoted text. The key form
  // stands first so that it takes its quoted value with it.
  static const Regex pattern(R"((?i)ModuleName\s*=\s*['"]([^'"]+)['"]|['"]([^'"]+)['"])");
  return pattern;
}

// Both arguments must already be lower case. Folder names are compared whole, so "src/tests/a.ps1"
// is a test and "mytests/a.ps1" is not.
bool is_test_script(std::string_view lowered_path, std::string_view lowered_name) {
  if (lowered_name.ends_with(".tests.ps1") || lowered_name.ends_with(".test.ps1")) return true;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = lowered_path.find('/', start);
    std::string_view part = lowered_path.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "test" || part == "tests") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

// The RequiredModules value: from its first quote, "(" or "@" to the line feed that ends it at
// bracket depth 0, or to the bracket that closes more than it opened.
std::string_view required_modules_value(std::string_view text, std::string_view lowered) {
  // The key is found in the lowered copy and its offset used in the original, which works because
  // ASCII lowering keeps the length.
  std::size_t key = lowered.find("requiredmodules");
  if (key == std::string_view::npos) return {};
  std::size_t start = text.find_first_of("\"'(@", key);
  if (start == std::string_view::npos) return {};
  int depth = 0;
  std::size_t end = start;
  for (; end < text.size(); ++end) {
    char c = text[end];
    // Line feeds inside brackets are passed over, so a list spread over several lines is taken
    // whole. For "@('A', 'B')" the depth goes to 1 and back to 0, and the next line feed ends the
    // value.
    if (c == '\n' && depth == 0) break;
    if (c == '(' || c == '{') ++depth;
    if (c == ')' || c == '}') {
      if (depth == 0) break;
      --depth;
    }
  }
  return text.substr(start, end - start);
}

}  // namespace

// Names come back in manifest order; a manifest without the key gives an empty list.
std::vector<std::string> powershell_required_modules(std::string_view manifest) {
  std::string lowered = ascii_lower(manifest);
  std::string_view value = required_modules_value(manifest, lowered);
  std::string cleaned;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find('\n', start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view line = value.substr(start, end - start);
    if (start > 0) cleaned += '\n';
    // Comments go before matching, or a commented-out entry such as "# 'Old'" would be listed.
    // Line feeds are put back between lines.
    cleaned += line.substr(0, line.find('#'));
    start = end + 1;
  }
  std::vector<std::string> modules;
  for (const Captures& match : required_module_pattern().captures_all(cleaned)) {
    std::string name;
    if (auto key = match.get(1)) {
      name = std::string(key->text);
    } else if (auto quoted = match.get(2)) {
      std::string_view before = trim_end(std::string_view(cleaned).substr(0, match.get(0)->start));
      // A quoted text after "=" is the value of some other key. From "@{ModuleName='A';
      // ModuleVersion='2.0'}" this leaves A alone.
      if (before.ends_with('=')) continue;
      name = std::string(quoted->text);
    }
    // Drops a name equal to the one just before it: A, A, B becomes A, B, while A, B, A stays as
    // it is.
    if (modules.empty() || modules.back() != name) modules.push_back(std::move(name));
  }
  return modules;
}

ProjectSources powershell_list_sources(const std::filesystem::path& root) {
  ProjectSources sources;
  std::vector<std::pair<std::string, model::FileKind>> files;
  for (const paths::WalkEntry& entry :
       project_files(paths::walk_repo_files_for_powershell(root), sources.unreadable_folders)) {
    std::string path = entry.relative;
    std::replace(path.begin(), path.end(), '\\', '/');
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the name.
    std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
    std::string lowered_name = ascii_lower(name);
    if (lowered_name.size() > 4 && lowered_name.ends_with(".psd1")) {
      std::string text = read_project_text(root, entry.relative).value_or("");
      // A .psd1 file can also hold plain data; one without ModuleVersion makes no package. An
      // unreadable file counts as empty text and is skipped the same way.
      if (ascii_lower(text).find("moduleversion") == std::string::npos) continue;
      std::string stem(name.substr(0, name.size() - 5));
      std::string dir(folder_of(path));
      std::vector<std::string> required = powershell_required_modules(text);
      // A folder has at most one package. A further manifest in it adds its dependencies and
      // replaces the name, so the last one visited names the package.
      auto existing = std::find_if(sources.packages.begin(), sources.packages.end(),
                                   [&](const SourcePackage& p) { return p.dir == dir; });
      if (existing != sources.packages.end()) {
        existing->dependencies.insert(existing->dependencies.end(), required.begin(),
                                      required.end());
        existing->name = std::move(stem);
      } else {
        sources.packages.push_back(SourcePackage{.name = std::move(stem),
                                                 .dir = dir,
                                                 .src_dir = dir,
                                                 .dependencies = std::move(required)});
      }
    } else if (lowered_name.ends_with(".ps1") ||
               (lowered_name.size() > 4 && lowered_name.ends_with(".psm1"))) {
      // Worked out before the next line moves the path away.
      bool test = is_test_script(ascii_lower(path), lowered_name);
      files.emplace_back(std::move(path), test ? model::FileKind::Test : model::FileKind::Source);
    }
  }
  // An empty folder marks the package at the project root. Adding one here means the package list
  // is never empty.
  if (std::none_of(sources.packages.begin(), sources.packages.end(),
                   [](const SourcePackage& p) { return p.dir.empty(); })) {
    sources.packages.push_back(SourcePackage{.name = project_package_name(root)});
  }
  finish_project_sources(sources, std::move(files));
  return sources;
}

}  // namespace zelvane::front_end
