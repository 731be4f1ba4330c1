// `zelvane enable`: switches a unit whose port has earned it on in the original's sources, after
// the gate's quick pre-check, a build and a replay of the recorded cases, narrowed with `--only`
// or `--partial` or overridden with `--force`, and logs the switch.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "harness/inputs/function_counts.h"
#include "model/diff_outcome.h"
#include "model/manifest.h"

namespace zelvane::switching {

/// The switch's notes from the gate's pre-check: its notes, one "FORCED past a failing check"
/// note per failure with `force`, the comparison line when the comparison is loosened. Throws the
/// refusal that lists the failures without `force`.
std::vector<std::string> enable_gate_precheck(const std::filesystem::path& crate_dir,
                                              const model::Manifest& manifest, bool force,
                                              bool full);

/// "matches", or the sentence that keeps `name` in the original.
std::string function_match_status(const model::Manifest& manifest,
                                  const model::DiffOutcome& outcome,
                                  const std::map<std::string, harness::FunctionCount>& counts,
                                  const std::string& name);

/// The functions to switch on and the sentences of those kept in the original: every matching
/// export without `only` (`--partial`), else the `only` names, which must all match. Throws the
/// refusals.
std::pair<std::vector<std::string>, std::vector<std::string>> check_enable_selection(
    const model::Manifest& manifest, const model::DiffOutcome& outcome,
    const std::map<std::string, harness::FunctionCount>& counts,
    const std::vector<std::string>& only);

/// The `enable` command's arm: switches on, logs, prints the report; returns 0. Throws every
/// refusal.
int enable_command(const cli::Enable& command);

}  // namespace zelvane::switching
