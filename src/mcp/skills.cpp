#include "mcp/skills.h"

#include <array>

namespace zelvane::mcp {

std::span<const SkillFile> skill_files() {
  static constexpr std::array<SkillFile, 14> kFiles = {{
      {"SKILL.md",
       "---\nname: zelvane\ndescription: Port an app to Rust one verified unit at a time.\n---\n\n"
       "# zelvane\n\nThe loop.\n"},
      {"whole-app.md", "# Whole app\n\nThe whole-app loop.\n"},
      {"new-app.md", "# New app\n"},
      {"languages/typescript.md", "# TypeScript\n"},
      {"languages/python.md", "# Python\n\nPython traps.\n"},
      {"languages/go.md", "# Go\n"},
      {"languages/ruby.md", "# Ruby\n"},
      {"languages/java.md", "# Java\n"},
      {"languages/kotlin.md", "# Kotlin\n"},
      {"languages/c.md", "# C\n"},
      {"languages/php.md", "# PHP\n"},
      {"languages/csharp.md", "# C#\n"},
      {"languages/powershell.md", "# PowerShell\n"},
      {"languages/swift.md", "# Swift\n"},
  }};
  return kFiles;
}

}  // namespace zelvane::mcp
