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
/// `check_driver_verdict`. A case that loops or ends the interpreter fails on its own.
DriverSummary ruby_driver_diff(const std::filesystem::path& crate_dir,
                               const model::Manifest& manifest);

/// Times the original and then the port on the recorded cases; one row per exported function.
/// A case that loops or ends the interpreter on either side is left out on both, with a warning.
std::vector<BenchRow> bench_ruby(const std::filesystem::path& crate_dir,
                                 const model::Manifest& manifest, std::uint64_t min_ms);

}  // namespace zelvane::harness
