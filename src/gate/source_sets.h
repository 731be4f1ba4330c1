// The file sets the gate's source checks share: the port's own Rust files, the original unit's
// files, and the escape-hatch comments the crate carries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "gate/crate_files.h"
#include "model/manifest.h"

namespace zelvane::gate {

/// The port's own sources: the `.rs` files under `<crate>/src`, support files left out, sorted.
using recording::port_source_files;

/// Reasoned escape-hatch comments outside test items and test targets.
struct MarkerTotals {
  std::uint64_t recorded_literal = 0;
  std::uint64_t infallible = 0;

  bool operator==(const MarkerTotals&) const = default;
};

/// The original unit's files: the unit file, or the files of the unit's language below the unit
/// folder (ignore-aware walk), with a C unit's companion files and a TS/JS unit's local import
/// closure added. Empty when the unit path does not exist. Never fails.
std::vector<std::filesystem::path> original_unit_files(const model::Manifest& manifest);

/// The reasoned `// recorded-literal:` and `// INFALLIBLE:` lines of the crate's `.rs` files,
/// test items and the `tests`, `benches` and `examples` folders left out. Never fails.
MarkerTotals count_marker_comments(const std::filesystem::path& crate_dir);

}  // namespace zelvane::gate
