// `zelvane rules`: the command-line entry that shows the port rules or adds to them.
#pragma once

#include "cli/commands.h"

namespace zelvane::rules {

/// The `rules` command's arm: prints the report (as JSON with `--json`) and returns 0.
int rules_command(const cli::Rules& command);

}  // namespace zelvane::rules
