// `zelvane spec approve`: the command-line entry of approving cases of a spec-first app.
#pragma once

#include "cli/commands.h"

namespace zelvane::setup {

/// The `spec approve` command's arm: prints the outcome (as JSON with `--json`); 0.
int spec_approve_command(const cli::spec::Approve& command);

}  // namespace zelvane::setup
