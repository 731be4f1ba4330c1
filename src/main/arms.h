// The arms of `run` that this build has: one function per command, each calling the subsystem
// that owns the command and printing its outcome as text or as one pretty JSON document.
#pragma once

#include "cli/commands.h"

namespace zelvane {

/// `clean`: empties the shared cargo target folder, or says why not or what it would remove;
/// with `--json` prints the clean report. Returns 0; throws Error when the clean fails.
int run_clean(const cli::Clean& command);

}  // namespace zelvane
