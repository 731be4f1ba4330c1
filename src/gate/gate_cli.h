// `zelvane gate`: runs the gate and prints its report as text, as pretty JSON or as event lines.
#pragma once

#include "cli/commands.h"

namespace zelvane::gate {

/// Runs `zelvane gate`; returns 0 when the gate passed and 1 when it failed, or throws the error
/// to print.
int gate_cli(const cli::Gate& command);

}  // namespace zelvane::gate
