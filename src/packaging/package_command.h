// `zelvane package`: lays out an installable package for a finished port; never publishes.
#pragma once

#include "cli/commands.h"
#include "packaging/package_output.h"

namespace zelvane::packaging {

/// Plans the package of the crate folder, writes it under its stamp unless it is a dry run,
/// and returns the report. Throws Error for a refusal or a failed step.
Outcome lay_out_package(const cli::Package& options);

/// The text report: the header line, one "  {path}" line per file, then the notes.
std::string print_package_outcome(const Outcome& outcome);

/// The command-line arm: prints the report as text or JSON; exit code 0.
int package_command(const cli::Package& options);

}  // namespace zelvane::packaging
