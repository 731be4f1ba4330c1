// The `clean` command: empties the shared cargo target folder, or says why not or what it would
// remove.
#pragma once

#include "cli/commands.h"

namespace zelvane::cache {

/// `clean`: empties the shared cargo target folder, or says why not or what it would remove;
/// with `--json` prints the clean report. Returns 0; throws Error when the clean fails.
int clean_command(const cli::Clean& command);

}  // namespace zelvane::cache
