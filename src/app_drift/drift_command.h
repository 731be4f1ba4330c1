// The entry of `app drift`: check a whole-app recording for drift and print the outcome.
#pragma once

#include <string>

#include "app_drift/drift.h"
#include "cli/commands.h"
#include "model/app_outcomes.h"

namespace zelvane::app_record {

/// The drift outcome as a person reads it: the counts, each drifted list, the new examples, and
/// the report's path.
std::string drift_outcome_text(const model::DriftOutcome& outcome);

/// Runs `app drift` through `steps` and prints its outcome (pretty JSON with `--json`). Returns
/// 1 when anything drifted, else 0; throws the errors of `app_drift`.
int drift_command(const cli::app::Drift& command, const DriftSteps& steps);

/// `drift_command` with the program's own replay and cargo build of the front door.
int drift_command(const cli::app::Drift& command);

}  // namespace zelvane::app_record
