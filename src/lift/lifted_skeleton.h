// Rewriting a staged front door into the lifted application: no fallback to the original, the
// dispatch or router without kill switches, `lifted` in the state file, release settings in the
// manifest and, for a command-line application, the test that replays the recorded cases with
// trycmd.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "case_files/front_door_state.h"

namespace zelvane::front_door {

/// Rewrites the front door crate at `app_dir` (a staged copy) and sets `state.lifted`.
/// `app_name` is the name the recorded cases call the application by, `skips` the cases the
/// recorded-cases test skips and `db_reset` the recording's database reset command. Stops at
/// the first failed read, parse or write with that error; what was written stays.
void write_lifted_skeleton(const std::filesystem::path& app_dir, app_record::State& state,
                           const std::string& app_name, const std::vector<std::string>& skips,
                           const std::optional<std::string>& db_reset);

}  // namespace zelvane::front_door
