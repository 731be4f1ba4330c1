// The `app record` command: its options turned into the recording's, and the outcome printed as
// JSON or as the lines a user reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "cli/commands.h"
#include "model/app_outcomes.h"

namespace zelvane::app_record {

/// Runs `app record` and prints its outcome; returns the exit code (0). `case_texts`, when given,
/// receives the text of each case file written, by case name.
int record_command(const cli::app::Record& command,
                   std::map<std::string, std::string>* case_texts = nullptr);

/// The lines printed for a recording, each ending with a line break.
std::string record_outcome_text(const model::RecordOutcome& outcome);

/// "Recorded {cases} in {dir} ({examples} from examples, {inputs} from inputs[, {n} duplicate
/// inputs skipped][, {n} runs with no arguments], {traps}[, {n} traps dropped])".
std::string format_app_record_summary(std::uint64_t cases, const std::filesystem::path& dir,
                                      std::uint64_t examples, std::uint64_t inputs,
                                      std::uint64_t duplicates, std::uint64_t no_args,
                                      std::uint64_t traps, std::uint64_t traps_dropped);

}  // namespace zelvane::app_record
