// The build step of a PHP unit: the port built with cargo, its library copied beside the PHP
// wrapper, which loads it from its own folder.
#pragma once

#include <filesystem>

#include "model/manifest.h"

namespace zelvane::harness {

/// Builds the crate and installs its library as `<crate>/php/<library file>`; returns that path.
/// Throws cargo's failure, "library has no file name", and the errors of installing.
std::filesystem::path build_php_extension(const std::filesystem::path& crate_dir,
                                          const model::Manifest& manifest);

}  // namespace zelvane::harness
