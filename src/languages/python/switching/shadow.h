// The Python shadow module: a drop-in module that runs the original and the Rust port side by side
// and reports where they differ.
#pragma once

#include <filesystem>
#include <string>

#include "model/manifest.h"
#include "switching/shadow_steps.h"

namespace zelvane::switching {

/// The Python shadow module of a unit whose crate folder is `crate` (resolved), before the kill
/// switch is put in.
std::string python_shadow_text(const model::Manifest& manifest, const std::filesystem::path& crate);

/// Writes the Python shadow module of the unit, as `shadow` does.
void write_python_shadow(const ShadowTarget& shadow, ShadowOutcome& outcome);

}  // namespace zelvane::switching
