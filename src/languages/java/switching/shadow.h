// The JVM shadow classes: one beside each original class, which runs the original and the Rust
// port side by side and reports where they differ.
#pragma once

#include "switching/shadow_steps.h"

namespace zelvane::switching {

/// Writes the JVM shadow module of the unit, as `shadow` does.
void write_java_shadow(const ShadowTarget& shadow, ShadowOutcome& outcome);

}  // namespace zelvane::switching
