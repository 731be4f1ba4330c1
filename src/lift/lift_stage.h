// The staged copy a lift checks before it changes anything in the repository: the front door,
// the recorded cases, the unit crates and the local crates they depend on, lifted in a folder
// of the temporary folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "case_files/front_door_state.h"

namespace zelvane::front_door {

/// What the lifted skeleton needs besides the state.
struct StageInputs {
  std::string app_name;
  std::vector<std::string> skips;
  std::optional<std::string> db_reset;
};

struct Stage {
  std::filesystem::path folder;
  /// Staged copy first, the repository's crate second; in state order.
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> units;
  /// The same for the local crates they depend on, in the order found.
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> dependencies;
};

/// `<temp>/zelvane-lift-<pid>-<nanoseconds>`.
std::filesystem::path new_stage_folder();

/// Copies the front door of `root` (canonical) to `<folder>/rust/app`, its cases folder to
/// `<folder>/rust/app-cases`, each unit crate of `crates` (canonical, in state order, all under
/// `rust/`) and each local crate they depend on to its place under `<folder>/rust`; makes the
/// staged crates plain libraries and writes the lifted skeleton over the staged front door,
/// which sets `state.lifted`. Throws the first error; what was staged stays for a look.
Stage stage_lift(const std::filesystem::path& root, const std::filesystem::path& folder,
                 app_record::State& state, const std::vector<std::filesystem::path>& crates,
                 const StageInputs& inputs);

}  // namespace zelvane::front_door
