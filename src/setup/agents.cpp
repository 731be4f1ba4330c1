/*
 * Describes the supported coding agents in one table and answers questions about them: whether one
 * is present, where its settings and skills live, and how it should start this program's server.
 * The per-agent functions look up a table row and join its relative paths to a home folder given
 * by the caller. They build paths without creating anything.
 */
#include "setup/agents.h"

#include <fmt/format.h>

#include <cstdlib>
#include <system_error>

#include "base/error.h"
#include "cli/definition.h"
#include "paths/canonical.h"
#include "process/program_path.h"

namespace zelvane::setup {
namespace fs = std::filesystem;

namespace {

// Rows must stand in the order of the Agent values, because agent_info uses the value as an index.
// An empty last field means the agent has no skill folder.
constexpr AgentInfo kAgents[] = {
    {Agent::Claude, "claude", "Claude Code", ".claude", "claude", ".claude.json",
     SettingsFormat::Json, ".claude/skills/zelvane"},
    {Agent::Codex, "codex", "Codex", ".codex", "codex", ".codex/config.toml", SettingsFormat::Toml,
     ".codex/skills/zelvane"},
    {Agent::Cursor, "cursor", "Cursor", ".cursor", "cursor", ".cursor/mcp.json",
     SettingsFormat::Json, ""},
    {Agent::Gemini, "gemini", "Gemini CLI", ".gemini", "gemini", ".gemini/settings.json",
     SettingsFormat::Json, ""},
    {Agent::Opencode, "opencode", "OpenCode", ".config/opencode", "opencode",
     ".config/opencode/opencode.json", SettingsFormat::Json, ".config/opencode/skills/zelvane"},
};

// A variable that is set but empty counts as unset, so an empty HOME falls through to USERPROFILE.
std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool command_on_path(std::string_view name) {
  const char* path_list = std::getenv("PATH");
  if (path_list == nullptr) return false;
  const std::optional<fs::path> base = process::child_base_folder(std::nullopt);
  if (!base) return false;
  // The bare name is tried first, then the Windows endings, so "codex" also finds "codex.cmd".
  for (const std::string_view suffix : {"", ".exe", ".cmd"}) {
    const std::string candidate = fmt::format("{}{}", name, suffix);
    if (process::search_path_list(path_list, candidate, *base, process::FileTest::Exists)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::span<const AgentInfo> agent_table() {
  return kAgents;
}

const AgentInfo& agent_info(Agent agent) {
  return kAgents[static_cast<size_t>(agent)];
}

fs::path home_dir() {
  if (std::optional<std::string> home = env_value("HOME")) return *home;
  if (std::optional<std::string> profile = env_value("USERPROFILE")) return *profile;
  bail("no home directory (HOME is not set)");
}

// Either sign is enough: the agent's folder under home, or its command on PATH. The error code
// overload makes an unreadable folder count as absent instead of throwing.
bool agent_is_present(Agent agent, const fs::path& home) {
  const AgentInfo& info = agent_info(agent);
  std::error_code ec;
  if (fs::is_directory(home / info.presence_folder, ec)) return true;
  return command_on_path(info.command);
}

fs::path agent_settings_file(Agent agent, const fs::path& home) {
  return home / agent_info(agent).settings_file;
}

std::optional<fs::path> agent_skill_dir(Agent agent, const fs::path& home) {
  const AgentInfo& info = agent_info(agent);
  if (info.skill_folder.empty()) return std::nullopt;
  return home / info.skill_folder;
}

// Whole path components are compared, so "/home/u/.npm/_npx/ab/zelvane" matches while
// "/opt/my_npx/zelvane" does not. A match gives an npx launch pinned to this program's version
// instead of a path into the npx cache, whose folders may be cleared.
ServerCommand server_command(std::string_view program) {
  for (const fs::path& component : fs::path(program)) {
    if (component == "_npx") {
      return {"cmd", {"/c", "npx", "-y", fmt::format("zelvane@{}", cli::kProgramVersion), "mcp"}};
    }
  }
  return {std::string(program), {"mcp"}};
}

std::string own_program_path() {
  // On Linux this link names the running executable. read_symlink throws when the link cannot be
  // read, for example where /proc is not mounted.
  return paths::canonical_path(fs::read_symlink("/proc/self/exe")).string();
}

}  // namespace zelvane::setup
