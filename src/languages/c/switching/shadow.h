// The C shadow harness of a unit bound through the C ABI: the original and the port linked side
// by side, the flags that rename the original's functions.
#pragma once

#include "switching/shadow_steps.h"

namespace zelvane::switching {

/// Writes the C shadow module of the unit, as `shadow` does.
void write_c_shadow(const ShadowTarget& shadow, ShadowOutcome& outcome);

}  // namespace zelvane::switching
