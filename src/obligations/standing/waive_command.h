// `zelvane obligations waive`: takes obligations, readable wildcard files and fallbacks that
// block today off the blocking lists, with an ADR record and a `[[waive]]` table.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "obligations/standing/standing.h"

namespace zelvane::obligations::standing {

/// What a waive wrote.
struct WaiveOutcome {
  std::string adr;
  std::vector<std::string> waived;  // byte order, each once
  std::optional<std::string> pattern;
};

/// The ids the items waive and the patterns among them, or the refusals (one per refused item,
/// in item order).
struct WaiveDecision {
  std::vector<std::string> waived;
  std::optional<std::string> pattern;
  std::vector<std::string> refusals;
};

/// Whether `id` matches `pattern`, where `*` stands for any run of characters.
bool match_star_pattern(std::string_view pattern, std::string_view id);

/// The ids of `blocking` that `pattern` matches, in their order.
std::vector<std::string> ids_matching_pattern(std::string_view pattern,
                                              const std::set<std::string>& blocking);

/// Decides each item against today's standing inputs; writes nothing.
WaiveDecision decide_waiver(const StandingInputs& inputs, const std::vector<std::string>& items);

/// Waives `items` in the repository at `root` under the obligations lock. Throws the reason's
/// refusal, "nothing to waive: name at least one obligation", the refusals joined by line feeds,
/// and the errors of reading the inputs, checking the ADR and writing the two files.
WaiveOutcome obligations_waive(const std::filesystem::path& root,
                               const std::vector<std::string>& items, std::string_view reason);

/// Runs `zelvane obligations waive` and prints its summary; returns 0.
int waive_command(const cli::obligations::Waive& command);

}  // namespace zelvane::obligations::standing
