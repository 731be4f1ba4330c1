#include "mcp/skills.h"

#include <string>

#include "base/embedded.h"

namespace zelvane::mcp {
namespace {

constexpr std::string_view kSkillPaths[kSkillFileCount] = {
    "SKILL.md",
    "whole-app.md",
    "new-app.md",
    "languages/typescript.md",
    "languages/python.md",
    "languages/go.md",
    "languages/ruby.md",
    "languages/java.md",
    "languages/kotlin.md",
    "languages/c.md",
    "languages/php.md",
    "languages/csharp.md",
    "languages/powershell.md",
    "languages/swift.md",
};

constexpr std::string_view kTemplateFolder = "mcp/templates/skill/";

std::array<SkillFile, kSkillFileCount> load_skill_files() {
  std::array<SkillFile, kSkillFileCount> files{};
  for (std::size_t i = 0; i < kSkillFileCount; ++i) {
    std::string path(kTemplateFolder);
    path += kSkillPaths[i];
    files[i] = SkillFile{kSkillPaths[i], embedded_file(path)};
  }
  return files;
}

}  // namespace

const std::array<SkillFile, kSkillFileCount> SKILL_FILES = load_skill_files();

std::span<const SkillFile> skill_files() {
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
  if (path.size() <= kPrefix.size() + kSuffix.size() || !path.starts_with(kPrefix) ||
      !path.ends_with(kSuffix)) {
    return std::nullopt;
  }
  return path.substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size());
}

}  // namespace zelvane::mcp
