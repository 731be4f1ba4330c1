// The `obligations` command: the ledger as text, JSON or rust/OBLIGATIONS.json, and the hand-off
// of its other forms.
#pragma once

#include "cli/commands.h"

namespace zelvane::obligations {

/// Runs `zelvane obligations` as `command` asks; returns the exit code (0). Throws on failure.
int obligations_command(const cli::Obligations& command);

}  // namespace zelvane::obligations
