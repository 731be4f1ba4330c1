// The bench of a Python unit: driver.py in bench mode times the original's modules against the
// built extension module and writes one row per timed function or class.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/common/result_records.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// The bench module map: each export's, then each class's name (manifest order; a name given
/// twice keeps its first place and takes the later file) to its file joined onto the root, as
/// compact JSON; "{}" for an empty unit.
std::string bench_modules_map(const model::Manifest& manifest);

/// Runs `driver.py bench` over `<crate>/cases.jsonl` with the unit switched to its original code
/// and the clock not pinned, and reads its rows. Throws "no cases.jsonl in {} (run `zelvane
/// record` first)", "no built library in {} (run `zelvane build {}` first)", "python failed
/// ({}):\n{}", and the errors of reading the rows. The module map is removed on every path.
std::vector<BenchRow> bench_python(const std::filesystem::path& crate_dir,
                                   const model::Manifest& manifest, std::uint64_t min_ms);

}  // namespace zelvane::harness
