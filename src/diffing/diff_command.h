// `zelvane diff`: replay the recorded cases against the port and say where they differ, as text
// or as one JSON report, with the exit code the verdict gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "model/diff_outcome.h"
#include "recording/verification.h"

namespace zelvane::diffing {

/// Runs `zelvane diff`; returns 0 when everything matches, 1 otherwise, or throws the error to
/// print.
int diff_command(const cli::Diff& options);

/// The text report: the comparison line, the notes, the recording's problems, the counts, the
/// batch checks, the stall, stale known differences, missing exports, the groups and the
/// mismatch examples with where each first differs.
std::string diff_text_report(const model::DiffOutcome& outcome,
                             const recording::Loosening& loosening,
                             const recording::Verification& verification);

/// 1 when a case fails, a batch check has a problem or the recording is not trusted; else 0.
int diff_exit_code(const model::DiffOutcome& outcome, const recording::Verification& verification);

/// "{n} distinct difference(s) in {failed} case(s):" and one line per group; nothing without
/// groups. Lines carry no line end.
std::vector<std::string> group_summary_lines(const std::vector<model::Group>& groups,
                                             std::uint64_t failed);

}  // namespace zelvane::diffing
