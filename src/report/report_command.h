// `zelvane report`: builds the port, replays and times it in one run, and writes REPORT.md,
// card.svg and report.json for the unit.
#pragma once

#include <string>

#include "cli/commands.h"
#include "report/card.h"

namespace zelvane::report {

/// Measures the unit and writes its three report files; returns the card. Throws for a recording
/// that cannot be trusted, a `--min-ms` of 0, a crate that cannot be resolved, and the errors of
/// the build, the diff, the bench and the writes.
Card write_unit_report(const cli::Report& options);

/// "{processor}, {n} cores, {system}" for this machine.
std::string machine_line();

/// Runs `zelvane report`: the Markdown and the paths written, or the card as JSON.
int report_command(const cli::Report& options);

}  // namespace zelvane::report
