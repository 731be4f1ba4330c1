// The gate row `spawns`: a port computes its answers itself, so a line that starts another
// program fails unless the original starts a process too and the line says so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "gate/report.h"
#include "model/manifest.h"

namespace zelvane::gate {

/// A line of one file that starts another program, and how it does so.
struct SpawnFinding {
  std::uint32_t line = 0;
  std::string label;

  bool operator==(const SpawnFinding&) const = default;
};

/// The lines of `text` outside test items that start a program without a `// SPAWNS:` comment
/// on the line or in the run of comment lines right above it; at most one per line, in order.
std::vector<SpawnFinding> find_spawns(std::string_view text);

/// The row "spawns" over the port's own sources; a `// SPAWNS:` comment excuses a line only when
/// the original's sources start processes too.
Check check_spawns(const std::filesystem::path& crate_dir, const model::Manifest& manifest);

}  // namespace zelvane::gate
