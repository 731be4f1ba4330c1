// Evaluating a port in one `go` run: refresh the batch classes, build, replay the recorded cases,
// look at the batch checks and the known differences, and run the gate. Failures of the port are
// values handed back to the agent or shown to the user; only what cannot run is an error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "go/outcome.h"
#include "model/diff_outcome.h"

namespace zelvane::go {

struct PortEvaluation {
  /// Empty when everything passed.
  std::vector<std::string> failures;
  /// A next step that replaces the run's default one.
  std::optional<std::string> next;
  std::uint64_t total = 0;
  std::uint64_t matched = 0;
  /// Another agent turn cannot help.
  bool final = false;
  std::optional<GoStage> stage;
};

/// "gate passed", "gate: 1 check fails" or "gate: {n} checks fail".
std::string gate_summary(std::size_t failing);

/// The step "diff: ..." for `outcome`.
std::string diff_step_text(const model::DiffOutcome& outcome);

/// The evaluation a diff gives on its own: nothing when everything matched exactly and the gate
/// is to run next, else the failure (known differences, differing cases, failing batch checks).
std::optional<PortEvaluation> judge_diff(const std::filesystem::path& crate_dir,
                                         const model::DiffOutcome& outcome);

/// Refreshes (when the crate has batch classes), builds, diffs and gates the port of
/// `crate_dir`, stepping each result into `steps`. Throws when the manifest cannot be read or
/// the diff or the gate cannot run.
PortEvaluation evaluate_port(const std::filesystem::path& crate_dir,
                             std::vector<std::string>& steps);

}  // namespace zelvane::go
