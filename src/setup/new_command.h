// `zelvane new`: the command-line entry of starting a spec-first Rust application.
#pragma once

#include "cli/commands.h"

namespace zelvane::setup {

/// The `new` command's arm: prints the outcome (as JSON with `--json`); 0.
int new_command(const cli::New& command);

}  // namespace zelvane::setup
