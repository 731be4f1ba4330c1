// The local files a Ruby unit's sources load through `require_relative`: what a recording of the
// unit depends on.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "model/manifest.h"

namespace zelvane::harness {

/// `starting` and the files under the unit's root they `require_relative`, transitively (".rb"
/// added to a name without an extension). Never fails.
std::vector<std::filesystem::path> ruby_source_closure(
    const model::Manifest& manifest, std::span<const std::filesystem::path> starting);

}  // namespace zelvane::harness
