// `zelvane setup`: registers the MCP server with the coding agents and installs the workflow
// skill where an agent reads skills, or takes both out again, editing only this program's own
// entry of each settings file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "json/value.h"
#include "setup/agents.h"

namespace zelvane::setup {

/// What `run_setup` works on.
struct SetupOptions {
  std::vector<Agent> agents;  // empty: every agent found
  bool remove = false;
  bool dry_run = false;
  bool backup = true;
  std::filesystem::path home;
  std::string program;  // the running program's canonical path
};

/// One file handled.
struct SetupChange {
  Agent agent;
  std::filesystem::path file;  // the settings file, or SKILL.md in the skill folder
  std::string action;          // "added", "updated", "unchanged", "removed", "absent"
  std::optional<std::filesystem::path> backup;
};

/// The report of a run.
struct SetupOutcome {
  ServerCommand server;
  std::vector<Agent> agents;
  std::vector<SetupChange> changes;
  bool remove = false;
  bool dry_run = false;
};

/// Registers (or removes) the server and the skill for each agent in turn. The first failure
/// ends the run; files written for earlier agents stay. A settings file that does not parse is
/// never written.
SetupOutcome run_setup(const SetupOptions& options);

/// The report as JSON: command, args, agents, changes, remove, dry_run.
json::Value setup_outcome_json(const SetupOutcome& outcome);

/// The human-readable report.
std::string print_setup_outcome(const SetupOutcome& outcome);

/// The `setup` command's arm: prints the report and returns 0.
int setup_command(const cli::Setup& command);

}  // namespace zelvane::setup
