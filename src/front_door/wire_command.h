// `zelvane app wire`: the command-line entry of wiring a unit into the front door.
#pragma once

#include "cli/commands.h"

namespace zelvane::front_door {

/// `app wire`: wires, prints the outcome (as JSON with `--json`), and answers 1 when the replay
/// had failures, else 0.
int wire_command(const cli::app::Wire& command);

}  // namespace zelvane::front_door
