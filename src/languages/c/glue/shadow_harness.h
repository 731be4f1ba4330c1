// The C shadow harness of a C unit: a C file that stands in for each ported function, calls the
// original (compiled under a changed name) and the Rust port on copies of the arguments,
// returns the original's results and counts and reports every difference on stderr.
#pragma once

#include <string>

#include "model/manifest.h"

namespace zelvane::codegen {

/// The text of the harness. Throws Error for a function whose parameter kinds `c_param_kinds`
/// refuses.
std::string c_shadow_harness_source(const model::Manifest& manifest);

}  // namespace zelvane::codegen
