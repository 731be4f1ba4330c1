// `app wire`: hands the commands of a command-line front door, or the routes of a server's, to a
// gated unit crate behind a kill switch, records it in the front door state, and builds and
// replays the front door.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "json/value.h"
#include "model/app_outcomes.h"

namespace zelvane::front_door {

struct WireArgs {
  std::filesystem::path repo;
  std::string unit;  // crate folder, its name under rust/, or the unit id it was bridged from
  std::vector<std::string> commands;
  std::vector<std::string> routes;
  bool skip_gate = false;
  bool check = true;
};

struct WireOutcome {
  std::optional<std::string> shadow;
  std::string unit;
  std::filesystem::path crate_dir;
  std::vector<std::string> commands;
  std::vector<std::string> routes;
  std::string switch_;
  std::filesystem::path glue;
  bool glue_pending = false;
  std::optional<bool> gate;  // true when gate ran and passed; nothing when skipped
  std::optional<model::ReplayOutcome> replay;
};

json::Value to_json(const WireOutcome& outcome);

/// Wires the unit under the repository's wire lock. Every refusal comes before any file of the
/// front door is written. Appends the audit entry after a successful wire.
WireOutcome app_wire(const WireArgs& args);

/// The user's text of a wire.
std::string wire_text(const WireOutcome& outcome);

}  // namespace zelvane::front_door
