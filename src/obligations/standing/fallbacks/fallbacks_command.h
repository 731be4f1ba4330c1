// `zelvane obligations fallbacks`: reads the journals a front door wrote, sorts their distinct
// fallbacks, and on request writes `app record --inputs` lines and stores the unexplained ones
// in rust/obligations-fallbacks.jsonl.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "cli/commands.h"
#include "obligations/standing/fallbacks/report.h"

namespace zelvane::obligations::standing {

/// Reads `journals` (paths as given) for the repository at `root`. With `write`, holds the
/// obligations lock and stores the outside fallbacks; with `inputs`, creates that new file with
/// one inputs line per candidate and outside fallback. Prints nothing. Throws "nothing to read:
/// name at least one journal", the errors of gathering the inputs and reading the front door,
/// "invalid journal, nothing was applied:" with every fault, and the write errors.
FallbacksReport run_obligations_fallbacks(const std::filesystem::path& root,
                                          const std::vector<std::filesystem::path>& journals,
                                          bool write,
                                          const std::optional<std::filesystem::path>& inputs);

/// Runs `zelvane obligations fallbacks` and prints its report; returns 0.
int fallbacks_command(const cli::obligations::Fallbacks& command);

}  // namespace zelvane::obligations::standing
