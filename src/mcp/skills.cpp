/*
 * Joins a table of paths and embedded templates into path-and-text records. `load_skill_files`
 * does this in table order, once for the `SKILL_FILES` constant and once for the copy behind
 * `skill_files()`, which path lookup scans from the front. Reading a guide's name works on the
 * path alone and does not consult the table.
 */
#include "mcp/skills.h"

#include <string>

#include "base/embedded.h"

namespace zelvane::mcp {
namespace {

struct SkillTemplate {
  std::string_view path;
  Template text;
};

// The row order is the order callers see. A surplus row fails to compile, but a missing one leaves
// an entry with an empty path, so change `kSkillFileCount` together with the rows.
constexpr SkillTemplate kSkillTemplates[kSkillFileCount] = {
    {"SKILL.md", Template::kMcpSkillSKILLMd},
    {"whole-app.md", Template::kMcpSkillWholeAppMd},
    {"new-app.md", Template::kMcpSkillNewAppMd},
    {"languages/typescript.md", Template::kMcpSkillLanguagesTypescriptMd},
    {"languages/python.md", Template::kMcpSkillLanguagesPythonMd},
    {"languages/go.md", Template::kMcpSkillLanguagesGoMd},
    {"languages/ruby.md", Template::kMcpSkillLanguagesRubyMd},
    {"languages/java.md", Template::kMcpSkillLanguagesJavaMd},
    {"languages/kotlin.md", Template::kMcpSkillLanguagesKotlinMd},
    {"languages/c.md", Template::kMcpSkillLanguagesCMd},
    {"languages/php.md", Template::kMcpSkillLanguagesPhpMd},
    {"languages/csharp.md", Template::kMcpSkillLanguagesCsharpMd},
    {"languages/powershell.md", Template::kMcpSkillLanguagesPowershellMd},
    {"languages/swift.md", Template::kMcpSkillLanguagesSwiftMd},
};

std::array<SkillFile, kSkillFileCount> load_skill_files() {
  std::array<SkillFile, kSkillFileCount> files{};
  for (std::size_t i = 0; i < kSkillFileCount; ++i)
    files[i] = SkillFile{kSkillTemplates[i].path, template_text(kSkillTemplates[i].text)};
  return files;
}

}  // namespace

const std::array<SkillFile, kSkillFileCount> SKILL_FILES = load_skill_files();

std::span<const SkillFile> skill_files() {
  // Built on the first call, so another file's static initialiser can use it while `SKILL_FILES`
  // may still be unfilled.
  static const std::array<SkillFile, kSkillFileCount> files = load_skill_files();
  return files;
}

std::optional<SkillFile> find_skill_file(std::string_view path) {
  for (const SkillFile& file : skill_files()) {
    if (file.path == path) {
      return file;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> language_guide_name(std::string_view path) {
  constexpr std::string_view kPrefix = "languages/";
  constexpr std::string_view kSuffix = ".md";
  // `<=` demands at least one character of name: `languages/.md` has 10 + 3 = 13 characters and is
  // refused, while `languages/go.md` has 15 and yields the 2 of `go`.
  if (path.size() <= kPrefix.size() + kSuffix.size() || !path.starts_with(kPrefix) ||
      !path.ends_with(kSuffix)) {
    return std::nullopt;
  }
  return path.substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size());
}

}  // namespace zelvane::mcp
