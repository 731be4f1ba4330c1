// Diff and bench of a Go unit through its Go drivers: the driver over the Rust wrapper replays
// cases.jsonl; bench times both sides, the original first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

#include "harness/common/protocol.h"
#include "json/value.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// Replays `<crate>/cases.jsonl` through the driver over the Rust wrapper. Throws "no
/// cases.jsonl in {} (run `zelvane record` first)", "no built library in {} (run `zelvane build
/// {}` first)", the build and run errors, and those of `check_driver_verdict`.
DriverSummary go_driver_diff(const std::filesystem::path& crate_dir,
                             const model::Manifest& manifest);

/// The bench objects of the original side and of the Rust side, each `{"<fn>": {"cases",
/// "ns"}}`. Throws as `go_driver_diff`, and "the bench driver wrote no timings to {}" or
/// "reading {}".
std::pair<json::Value, json::Value> bench_go_sides(const std::filesystem::path& crate_dir,
                                                   const model::Manifest& manifest,
                                                   std::uint64_t min_ms);

}  // namespace zelvane::harness
