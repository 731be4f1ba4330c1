// The two renderings of a standing: the report `obligations --check` prints, and the lift
// blockers, one sentence per blocking list naming the command that unblocks it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "obligations/standing/standing.h"

namespace zelvane::obligations::standing {

/// The human report; ends with a line feed.
std::string render_standing_text(const Standing& standing);

/// One sentence per non-empty blocking list (uncovered, families, wildcard files, fallbacks),
/// each naming `repo` as a shell command line quotes it.
std::vector<std::string> obligations_check_text(const Standing& standing, std::string_view repo);

}  // namespace zelvane::obligations::standing
