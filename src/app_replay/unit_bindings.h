// The replay of a library front door: no program to run, so every wired unit crate is diffed
// against its own recording and the results are folded into one replay outcome.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "case_files/front_door_state.h"
#include "model/app_outcomes.h"
#include "model/diff_outcome.h"

namespace zelvane::app_record {

/// `cargo build --quiet` of `<crate_dir>/Cargo.toml` in `crate_dir`, into `target_dir` when
/// given; the output is dropped. Throws "running cargo" over a start failure and "cargo build
/// in {} failed:\n{}" with cargo's error output.
void cargo_build_quiet(const std::filesystem::path& crate_dir,
                       const std::optional<std::filesystem::path>& target_dir);

/// The diff of one wired unit folded into `outcome`: its counts, one failure per mismatch, one
/// for missing exports and one per failing batch check.
void add_unit_diff(model::ReplayOutcome& outcome, const WiredUnit& unit,
                   const model::DiffOutcome& diff);

/// The failure of a unit whose diff could not run, counted in `outcome`.
void add_unit_diff_error(model::ReplayOutcome& outcome, const WiredUnit& unit,
                         const std::filesystem::path& crate_dir, const std::string& error);

/// Which exports of the public API still go to the original: every export of an unwired API
/// unit and every export a wired unit keeps.
model::Fallback library_fallback(const State& state);

/// Diffs every wired unit of the library front door of `root` (only the unit named `case_`
/// when given) and returns the replay outcome; the report file is not written. Throws "no case
/// named {}; the cases are: {}" for a name no wired unit has.
model::ReplayOutcome check_app_unit_bindings(const std::filesystem::path& root, const State& state,
                                             const std::optional<std::string>& case_);

}  // namespace zelvane::app_record
