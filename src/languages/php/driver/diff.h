// Diff and bench of a PHP unit: driver.php replays the recorded cases against the port through
// the crate's PHP wrapper, and times the original and the port on them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "harness/common/protocol.h"
#include "harness/common/result_records.h"
#include "json/value.h"
#include "languages/php/driver/driver.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// Replays `<crate>/cases.jsonl` on the port and returns the checked summary. Throws "no
/// cases.jsonl in {} (run `zelvane record` first)", "no built library in {} (run `zelvane build
/// {}` first)", the driver's errors and those of `check_driver_verdict`. A case that loops or
/// ends the process fails on its own.
DriverSummary php_driver_diff(const std::filesystem::path& crate_dir,
                              const model::Manifest& manifest);

/// Times the original and then the port on the recorded cases; one row per exported function.
/// A case that loops or ends the process on either side is left out on both, with a warning.
std::vector<BenchRow> bench_php(const std::filesystem::path& crate_dir,
                                const model::Manifest& manifest, std::uint64_t min_ms);

}  // namespace zelvane::harness
