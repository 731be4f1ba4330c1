// The `app replay` command: the options turned into a replay, the report written, and the
// outcome printed as JSON or as the lines a user reads.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "model/app_outcomes.h"

namespace zelvane::app_record {

/// Runs `app replay` (the redacting replay with `--redact`) and prints its outcome; returns 1
/// when the outcome lists a failure, else 0.
int replay_command(const cli::app::Replay& command);

/// "Order noise: {case} ({fields}), ...: ..." for the cases that passed with an order the
/// original does not fix; "" when there are none.
std::string order_noise_line(
    std::span<const std::pair<std::string, std::vector<std::string>>> order_noise);

/// The lines printed for a replay, each without its line break: "{passed}/{total} cases
/// passed", the fallback rate when reported, the order noise line, the distinct differences, "-
/// {case}: {fields}" for the first 20 failures, "- ... and {n} more", and "Report: {path}".
std::vector<std::string> replay_outcome_lines(const model::ReplayOutcome& outcome);

}  // namespace zelvane::app_record
