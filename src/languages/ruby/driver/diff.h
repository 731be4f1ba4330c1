// Diff and bench of a Ruby unit: driver.rb replays the recorded cases against the port through
// the crate's Ruby wrapper, and times the original and the port on them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "harness/common/protocol.h"
#include "harness/common/result_records.h"
#include "json/value.h"
#include "languages/ruby/driver/driver.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// Replays `<crate>/cases.jsonl` on the port and returns the checked summary. Throws "no
/// cases.jsonl in {} (run `zelvane record` first)", the driver's errors and those of
/// `check_driver_verdict`.
DriverSummary ruby_driver_diff(const std::filesystem::path& crate_dir,
                               const model::Manifest& manifest);

/// One side's bench result, read from `output` after the driver ran.
json::Value bench_ruby_side(const std::filesystem::path& output,
                            const std::filesystem::path& crate_dir, const model::Manifest& manifest,
                            const std::filesystem::path& cases, std::uint64_t min_ms,
                            RubySide side);

/// Times the original and then the port on the recorded cases; one row per exported function.
std::vector<BenchRow> bench_ruby(const std::filesystem::path& crate_dir,
                                 const model::Manifest& manifest, std::uint64_t min_ms);

}  // namespace zelvane::harness
