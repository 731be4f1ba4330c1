// `zelvane build`: compile a unit crate's port for this machine and say where the result is.
#pragma once

#include "cli/commands.h"

namespace zelvane::diffing {

/// Runs `zelvane build`; returns 0 after printing "Built {path}", or throws the error to print:
/// the Android refusals, then the errors of the build, a cargo refusal of the crate's rust-version
/// followed by the note on which installed toolchain to pick.
int build_command(const cli::Build& options);

}  // namespace zelvane::diffing
