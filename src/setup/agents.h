// The coding agents this program registers with: where each keeps its settings, how the file
// stores an MCP server, where the workflow skill goes, and the command an agent runs to start
// this program's MCP server.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/value_enums.h"

namespace zelvane::setup {

using zelvane::Agent;

/// How a settings file is written.
enum class SettingsFormat { Json, Toml };

/// One coding agent and its files, relative to the home folder.
struct AgentInfo {
  Agent agent;
  std::string_view value;            // "claude": the command line and JSON name
  std::string_view display;          // "Claude Code": the name in text output
  std::string_view presence_folder;  // ".claude"
  std::string_view command;          // "claude", looked up on PATH
  std::string_view settings_file;    // ".claude.json"
  SettingsFormat format;
  std::string_view skill_folder;  // ".claude/skills/zelvane"; empty for none
};

/// The five agents, in their fixed order: claude, codex, cursor, gemini, opencode.
std::span<const AgentInfo> agent_table();

/// The table row of `agent`.
const AgentInfo& agent_info(Agent agent);

/// The key of this program's entry in every agent's server table.
inline constexpr std::string_view kServerName = "zelvane";

/// The home folder: HOME when set and not empty, else USERPROFILE when set and not empty.
/// Throws "no home directory (HOME is not set)" otherwise.
std::filesystem::path home_dir();

/// True when the agent's folder exists in `home`, or its command is found on PATH (as is, or
/// with ".exe" or ".cmd").
bool agent_is_present(Agent agent, const std::filesystem::path& home);

/// `home` joined with the agent's settings file.
std::filesystem::path agent_settings_file(Agent agent, const std::filesystem::path& home);

/// `home` joined with the agent's skill folder; nothing for Cursor and Gemini CLI.
std::optional<std::filesystem::path> agent_skill_dir(Agent agent,
                                                     const std::filesystem::path& home);

/// What an agent runs to start the MCP server.
struct ServerCommand {
  std::string command;
  std::vector<std::string> args;

  bool operator==(const ServerCommand&) const = default;
};

/// The command for the program at `program` (its canonical path): the path and "mcp", or, for
/// a copy that npx installed (a path component named exactly `_npx`), "cmd /c npx -y
/// zelvane@<version> mcp".
ServerCommand server_command(std::string_view program);

/// The running executable's canonical path as text. Throws the operating system's error.
std::string own_program_path();

}  // namespace zelvane::setup
