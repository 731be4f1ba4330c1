// `zelvane spec check`: the command-line entry of the verdict on a spec-first app.
#pragma once

#include "cli/commands.h"

namespace zelvane::front_door {

/// The `spec check` command's arm: prints the status (as JSON with `--json`); 0 when done,
/// else 1.
int spec_check_command(const cli::spec::Check& command);

}  // namespace zelvane::front_door
