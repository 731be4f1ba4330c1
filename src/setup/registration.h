// How the doctor judges an agent's registration: whether its settings file runs this program's
// MCP server the way `setup` would write it now, and whether its skill folder holds this
// version's skill unchanged.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "setup/agents.h"
#include "setup/doctor_rows.h"

namespace zelvane::setup {

/// What the doctor reads from an agent's `zelvane` server entry.
struct AgentRegistration {
  std::optional<std::string> command;
  std::vector<std::string> args;
  bool has_url = false;
  bool disabled = false;
};

/// The reading of one settings file: no entry, an entry, or the reason the file could not be
/// read or parsed.
struct RegistrationRead {
  std::optional<AgentRegistration> registration;
  std::optional<std::string> error;
};

/// Reads the entry of `agent` from its settings file at `path`. A missing or blank file holds
/// no entry.
RegistrationRead read_registration(Agent agent, const std::filesystem::path& path);

/// ok, missing, outdated or foreign for an entry (or its absence) against the program at
/// `program`.
DoctorStatus judge_registration(const std::optional<AgentRegistration>& registration,
                                std::string_view program);

/// Judges a skill folder from its documents as read, in the skill's order (none where a
/// document could not be read).
DoctorStatus judge_skill(std::span<const std::optional<std::string>> contents);

/// The agent rows of the doctor: for each agent found, its registration row and, where it
/// takes a skill, its skill row; or one optional "agents" row when there is no home folder or
/// no agent.
std::vector<DoctorCheck> check_agents(std::string_view program);

}  // namespace zelvane::setup
