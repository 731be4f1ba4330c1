// The effect options of a whole-app recording (`--effects`, `--effect-env`, `--effect-response`,
// `--db-reset`, `--db-dump`, or the same parameters of the MCP tool) turned into one
// `EffectsConfig`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/app_cases.h"

namespace zelvane::sinks {

/// The settings the options ask for, or none when they ask for no sink and no database
/// command. Each list holds one option's values in command-line order; relative `@FILE` paths
/// of saved responses are read from `repository`. Throws Error with the option's message.
std::optional<model::EffectsConfig> parse_effect_options(
    const std::vector<std::string>& effects, const std::vector<std::string>& effect_env,
    const std::vector<std::string>& effect_response, const std::filesystem::path& repository,
    const std::optional<std::string>& db_reset, const std::optional<std::string>& db_dump);

/// One `--effect-response` value, "METHOD /path=STATUS [BODY|@FILE]" with METHOD optional.
/// Throws Error with the option's message.
model::HttpResponseRule parse_effect_response(const std::string& value,
                                              const std::filesystem::path& repository);

}  // namespace zelvane::sinks
