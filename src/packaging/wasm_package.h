// The WebAssembly package: one npm package that runs everywhere, made of the crate's
// JavaScript entry, the wasm build's `pkg/` folder and a package.json.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "model/manifest.h"
#include "packaging/package_output.h"

namespace zelvane::packaging {

/// Appends `index.cjs`, the files of `<crate>/pkg` (without the build's own package.json and
/// .gitignore) and package.json to `plan`. Throws "no wasm build in {}; run `zelvane build {}`
/// first" when the build's JavaScript module is missing.
void lay_out_wasm_package(const std::filesystem::path& crate_dir, const model::Manifest& manifest,
                          std::string_view name, std::string_view version,
                          std::vector<PackageFile>& plan);

}  // namespace zelvane::packaging
