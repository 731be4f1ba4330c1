// The skill documents: the workflow guides and the language guides that teach a coding agent the
// porting loop, served by the MCP server and installed for agents by `setup`.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace zelvane::mcp {

/// One skill document: its path inside the skill folder and its whole Markdown text.
struct SkillFile {
  std::string_view path;
  std::string_view text;
};

/// How many documents the skill holds.
inline constexpr std::size_t kSkillFileCount = 14;

/// The skill documents in their fixed order: SKILL.md, whole-app.md, new-app.md, then the
/// language guides languages/<name>.md (typescript, python, go, ruby, java, kotlin, c, php,
/// csharp, powershell, swift). Filled when the program starts; other static initialisers use
/// `skill_files()`.
extern const std::array<SkillFile, kSkillFileCount> SKILL_FILES;

/// `SKILL_FILES` as a span, safe to call at any time (it does not wait for start-up).
std::span<const SkillFile> skill_files();

/// The document at `path` (exact match), or none.
std::optional<SkillFile> find_skill_file(std::string_view path);

/// The name of a language guide (its path without `languages/` and `.md`), or none for a path
/// that is not a language guide.
std::optional<std::string_view> language_guide_name(std::string_view path);

}  // namespace zelvane::mcp
