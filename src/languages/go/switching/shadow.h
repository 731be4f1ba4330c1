// The Go shadow package: a drop-in package that runs the original and the Rust port side by side
// and reports where they differ, in a module of its own beside the crate.
#pragma once

#include "switching/shadow_steps.h"

namespace zelvane::switching {

/// Writes the Go shadow module of the unit, as `shadow` does.
void write_go_shadow(const ShadowTarget& shadow, ShadowOutcome& outcome);

}  // namespace zelvane::switching
