// Placeholder until the skill documents land: the ordered table of skill documents.
#pragma once

#include <span>
#include <string_view>

namespace zelvane::mcp {

struct SkillFile {
  std::string_view path;
  std::string_view text;
};

/// The skill documents, in their fixed order, `SKILL.md` first.
std::span<const SkillFile> skill_files();

}  // namespace zelvane::mcp
