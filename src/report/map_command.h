// The `map` command: the port map as Markdown meant to be committed, or as JSON.
#pragma once

#include "cli/commands.h"

namespace zelvane::report {

/// Runs `zelvane map`: prints the Markdown or JSON, or writes rust/PORT_MAP.md. With `--check`
/// answers 1 when a recording is outdated or cannot be trusted.
int map_command(const cli::Map& options);

}  // namespace zelvane::report
