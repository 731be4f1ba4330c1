// Gathering everything that judges a repository's obligations in one pass, and the two loaders
// that compute the standing from it.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "obligations/standing/standing.h"

namespace zelvane::obligations::standing {

/// The decisions, the ledger (the language detected), the evidence, the recorded expected files
/// with a `...` line and the stored fallbacks of the repository at `root`. Throws "no folder {}"
/// for a root that cannot be made canonical, and the first error of the readers.
StandingInputs gather_standing_inputs(const std::filesystem::path& root);

/// The standing and the ids of the evidence entries a person bound by hand, in evidence order.
std::pair<Standing, std::vector<std::string>> load_standing(const std::filesystem::path& root);

/// The standing that `obligations --check` prints.
Standing load_standing_for_command(const std::filesystem::path& root);

/// The ids of the evidence entries whose state is declared, in evidence order.
std::vector<std::string> closed_by_binding(const evidence::Evidence& evidence);

}  // namespace zelvane::obligations::standing
