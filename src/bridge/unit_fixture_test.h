// A unit crate made by hand for tests: a manifest over files of a scratch
// repository, without building anything.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bridge/manifest.h"
#include "model/manifest.h"

namespace zelvane::bridge::testing {

/// Saves a manifest for `crate_dir` whose root is `root`, exporting each (name, file).
inline model::Manifest save_test_unit(
    const std::filesystem::path& crate_dir, const std::filesystem::path& root, Language language,
    model::BindingKind kind, const std::string& crate_name,
    const std::vector<std::pair<std::string, std::string>>& exports) {
  model::Manifest manifest;
  manifest.root = root;
  manifest.unit = exports.empty() ? "" : exports.front().second;
  manifest.language = language;
  manifest.kind = kind;
  manifest.crate_name = crate_name;
  for (const auto& [name, file] : exports) {
    model::ExportedFn f;
    f.name = name;
    f.file = file;
    manifest.exports.push_back(std::move(f));
  }
  std::filesystem::create_directories(crate_dir);
  save_unit_manifest(manifest, crate_dir);
  return manifest;
}

}  // namespace zelvane::bridge::testing
