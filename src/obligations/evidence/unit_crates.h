// The unit crates bridged directly under a repository's rust/ folder, each with its recorded
// cases, for the scans that link obligations to what the original was recorded doing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "model/manifest.h"

namespace zelvane::obligations::evidence {

/// One recorded case with its 1-based line in cases.jsonl.
struct NumberedCase {
  std::size_t line = 0;
  json::Value value;
};

/// A unit crate of the repository: its manifest, its folder as "rust/<name>" and its cases.
struct BridgeCrate {
  model::Manifest manifest;
  std::string folder;
  std::vector<NumberedCase> cases;
};

/// The crate `<root>/rust/<name>` when it is a unit crate of this repository; nothing otherwise.
/// A folder linking out of the repository and a manifest or cases file the repository guard
/// refuses add one line to `warnings`. Never fails.
std::optional<BridgeCrate> read_bridge_manifest(const std::filesystem::path& root,
                                                const std::string& name,
                                                std::vector<std::string>& warnings);

}  // namespace zelvane::obligations::evidence
