// The profile report as Markdown: the run's totals, the hottest functions, how far to trust
// the numbers, the child processes, what is already compiled, and what to port.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "profile/report.h"

namespace zelvane::profile {

/// The Markdown text of `report`, every line ending in "\n". Never fails.
std::string render_profile_markdown(const Report& report);

/// The sentence on the run's share of time in child processes; nothing when it is under 1 %.
std::optional<std::string> child_process_summary(const Report& report);

/// The notes on how far the report's numbers can be trusted, possibly none.
std::vector<std::string> trust_notes(const Report& report);

}  // namespace zelvane::profile
