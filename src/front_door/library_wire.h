// Wiring a unit into a library front door: the unit's shadow module in the original's sources,
// its dependency entry, the rewritten `src/lib.rs` and the recorded unit.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "case_files/front_door_state.h"
#include "front_door/wire.h"

namespace zelvane::front_door {

/// Sets `dependencies.<package>` of `<front_door>/Cargo.toml` to the unit crate's entry (see
/// `unit_dependency_entry`), keeping the rest of the file as it was. Throws Error, writing
/// nothing, when `dependencies` is there but not a table.
void write_unit_dependency(const std::filesystem::path& front_door, const std::string& package,
                           const std::string& path, const std::filesystem::path& crate_dir);

/// The shadow module of the unit crate `crate_dir`: `recorded` when there is one, else the one
/// the shadow command writes now; none when a module is already in its place.
std::optional<std::string> library_unit_shadow(const std::filesystem::path& crate_dir,
                                               const std::optional<std::string>& recorded);

/// What the unit crate `crate_dir` (canonical, package `package`, gated or not as `gate` says)
/// needs to be wired into the library front door of `repo` (canonical), with `state` updated
/// and saved. Refuses `--command` and `--route`, crates without a unit manifest and units
/// outside the public API before anything is written.
WireOutcome wire_library_unit(const std::filesystem::path& repo, const WireArgs& args,
                              app_record::State& state, const std::filesystem::path& crate_dir,
                              const std::string& package, const std::string& unit_name,
                              const std::string& kill_switch, std::optional<bool> gate);

}  // namespace zelvane::front_door
