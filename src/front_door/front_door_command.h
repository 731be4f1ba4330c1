// The `app front-door` command: scaffolds the front door and prints its report.
#pragma once

#include "cli/commands.h"

namespace zelvane::front_door {

/// Runs `app front-door`; 1 when the replay ran and has failures, else 0.
int front_door_command(const cli::app::FrontDoor& command);

}  // namespace zelvane::front_door
