// The audit entries of `app wire` and `app lift`, built from what their outcomes report.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ledgers/audit_log.h"

namespace zelvane::ledgers {

/// What a successful wiring reports that its audit entry keeps.
struct WiredFacts {
  std::string unit;                   // the unit name the wire derived
  std::filesystem::path crate_dir;    // the unit crate folder
  std::vector<std::string> commands;  // commands wired (a CLI)
  std::vector<std::string> routes;    // route labels wired (a server)
  bool shadow = false;                // a library unit, wired through its shadow module
  std::optional<Count> replay;        // passed and total of the replay, when one ran
};

/// The entry of a successful `app wire` of `repo` (as the user gave it): the crate part from the
/// unit crate's manifest (or the reported unit alone when it cannot be read), what was switched
/// ("the public API" for a library unit, else the routes, else the commands), the replay's counts
/// and whether gate was skipped. Time, version and commit are not set yet.
Entry wire_entry(const std::filesystem::path& repo, const WiredFacts& wired, bool skipped_gate);

/// Appends `wire_entry` to the repository's audit log. Best effort: a failure only warns.
void audit_wire_entry(const std::filesystem::path& repo, const WiredFacts& wired,
                      bool skipped_gate);

/// Appends the entry of `app lift` when the lift happened (`lifted`), with the lifted units and
/// the replay's counts. True when an entry was written; false without writing when nothing was
/// lifted, and false after the warning when the append failed.
bool audit_lift_entry(const std::filesystem::path& repo, bool lifted,
                      const std::vector<std::string>& units, const std::optional<Count>& replay);

}  // namespace zelvane::ledgers
