// The inputs of a fuzz round taken from the user's own generator command: run once per round
// with the round's seed, its JSON lines checked against the unit's exports one by one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "harness/inputs/case_inputs.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// The generator's output and error files under `<crate>/.zelvane`.
inline constexpr std::string_view kGeneratorOut = "generator-out";
inline constexpr std::string_view kGeneratorErr = "generator-err";

/// Runs `command` (split into shell words, no shell) with ZELVANE_SEED = `seed` and
/// ZELVANE_CASES = `count`, its output in `<crate>/.zelvane/generator-out` and its errors in
/// `generator-err`, and returns the cases it printed, one JSON object per non-blank line, each
/// checked against `manifest` and given its "module". Throws on an empty command, a failed
/// start, a non-zero exit, output that is not UTF-8, a line that does not parse or does not pass
/// the checks (naming the line, the command and the seed), and output without any case.
std::vector<CaseInput> run_case_generator(std::string_view command,
                                          const std::filesystem::path& crate_dir,
                                          const model::Manifest& manifest, std::uint64_t seed,
                                          std::uint64_t count);

}  // namespace zelvane::harness
