// `gate`: the definition of done for one unit crate. A fixed sequence of named checks runs under
// the crate's recording lock, each giving a row; the verdict passes when every row passes, and
// the report is kept in `.zelvane/last-gate.json`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gate/report.h"
#include "gate/report_forms.h"
#include "json/value.h"
#include "model/diff_outcome.h"

namespace zelvane::gate {

/// A release build of the crate and the replay of its recorded cases against that build, made by
/// the caller just before the gate under the same recording lock, with the same node arguments
/// and no change to the crate since (as `go` builds and diffs a port before it gates it).
struct PriorBuild {
  /// The library the build installed.
  std::filesystem::path library;
  model::DiffOutcome replay;
};

/// The gate's options besides the crate folder and the node arguments.
struct GateOptions {
  /// Fresh inputs per function for the held-out check; 0 turns it off.
  std::uint64_t held_out_cases = 50;
  std::optional<std::uint64_t> held_out_seed;
  std::optional<std::uint64_t> accept_known_diffs;
  bool accept_smaller_recording = false;
  std::optional<std::uint64_t> accept_dropped;
  /// The exports the user accepts with only failing recorded cases (`--accept-errors-only`).
  std::vector<std::string> accept_errors_only;
  /// What the run prints as its rows complete.
  GateProgress progress;
  /// When set, the `build`, `api` and `behavior` rows report it instead of building the crate
  /// and replaying its cases again.
  std::optional<PriorBuild> prior_build;
};

/// What the checks found, before the report is assembled.
struct GateRun {
  std::vector<Check> checks;
  std::vector<std::string> notes;
  std::optional<Count> behavior;
  Loosening comparison;
  bool passed = false;
};

/// Runs the checks under the crate's recording lock: the lifted-unit gate for a unit that lives
/// on inside a lifted front door, else the ordinary gate. Throws when the lock cannot be taken,
/// the unit manifest cannot be read (ordinary gate), the shared target folder cannot be
/// prepared, or the tests baseline of a passing gate cannot be saved.
GateRun run_gate_checks(const std::filesystem::path& crate_dir,
                        const std::vector<std::string>& node_args, const GateOptions& options);

/// The whole gate: the report head, the checks, the repository root removed from every detail
/// and fix, the report, and last-gate.json. Throws the errors of `run_gate_checks`.
GateReport run_gate(const std::filesystem::path& crate_dir,
                    const std::vector<std::string>& node_args, const GateOptions& options);

/// "{fn} when {when}", or "{fn}({args})" with the arguments (or the case) as compact JSON, of
/// one entry of known-diffs.jsonl that no longer differs; "?" for a function that is not text.
std::string describe_stale_known_diff(const json::Value& entry);

/// The "lifted" row of a unit inside the lifted front door named `app_name` under `root`; `ran`
/// lists the checks that ran.
Check check_lifted(const std::filesystem::path& root, const std::string& app_name,
                   const std::vector<std::string>& ran);

}  // namespace zelvane::gate
