// The lift's target rows: every target triple `rust/DECISIONS.md` names is compile-checked when
// its standard library is installed here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lift/lift.h"

namespace zelvane::front_door {

/// The standard output of `program` with `args` when it starts and exits with status 0.
std::optional<std::string> command_stdout(const std::string& program,
                                          const std::vector<std::string>& args);

/// The "target" rows for the front door at `app_dir`, checked with `CARGO_TARGET_DIR` set to
/// `target_dir`. Never fails: every problem is a skipped or failing row.
std::vector<Item> target_checklist(const std::filesystem::path& repo_root,
                                   const std::filesystem::path& app_dir,
                                   const std::filesystem::path& target_dir);

}  // namespace zelvane::front_door
