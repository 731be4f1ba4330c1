// `zelvane app lift`: the command-line entry of lifting the front door off the original.
#pragma once

#include "cli/commands.h"

namespace zelvane::front_door {

/// `app lift`: prints the outcome (as JSON with `--json`); 0 when lifted, else 1.
int lift_command(const cli::app::Lift& command);

}  // namespace zelvane::front_door
