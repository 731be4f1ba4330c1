// The `analyze` command: maps a repository and prints its migration plan or its JSON report.
#pragma once

#include "cli/commands.h"

namespace zelvane::analyze {

/// Runs `analyze`: prints the Markdown plan (or with `json` the pretty JSON report) on standard
/// output, or writes it to `out`. Returns 0; throws Error on failure.
int analyze_command(const cli::Analyze& options);

}  // namespace zelvane::analyze
