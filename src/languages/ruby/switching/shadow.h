// The Ruby shadow module: required after the original files, it runs the original and the Rust
// port side by side and reports where they differ.
#pragma once

#include "switching/shadow_steps.h"

namespace zelvane::switching {

/// Writes the Ruby shadow module of the unit, as `shadow` does.
void write_ruby_shadow(const ShadowTarget& shadow, ShadowOutcome& outcome);

}  // namespace zelvane::switching
