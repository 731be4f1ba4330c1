// The smoke test of a written npm package: the recorded cases replayed through the package's
// own entry with its loader forced to the port, never falling back to the original.
#pragma once

#include <filesystem>
#include <string>

#include "model/manifest.h"

namespace zelvane::packaging {

/// The key of the per-platform npm package that holds this machine's binary.
std::string host_npm_platform_key();

/// Replays `<crate>/cases.jsonl` through `<out>/index.cjs` with ZELVANE_MODE=new and returns the
/// note saying what was verified, or what was not and why. Throws when the package does not
/// load or answers a case differently.
std::string smoke_test_package(const std::filesystem::path& crate_dir,
                               const model::Manifest& manifest, const std::filesystem::path& out);

}  // namespace zelvane::packaging
