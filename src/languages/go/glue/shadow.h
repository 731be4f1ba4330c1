// The Go shadow package of a Go unit: imported in place of the original package, it runs the
// original, the Rust port through the wrapper package, or both side by side as ZELVANE_MODE says,
// counting and logging the calls whose results differ.
#pragma once

#include <string>
#include <string_view>

#include "model/manifest.h"

namespace zelvane::codegen {

/// The shadow package's source over the original package at `original_import_path`.
std::string go_shadow_source(const model::Manifest& manifest,
                             std::string_view original_import_path);

}  // namespace zelvane::codegen
