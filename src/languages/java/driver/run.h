// Record, diff and bench of a Java or Kotlin unit through the JVM driver: the original side
// records over the case runner, the Rust side replays cases.jsonl, and bench times both.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "harness/case_runner.h"
#include "harness/common/protocol.h"
#include "harness/common/result_records.h"
#include "harness/driver_row.h"
#include "json/value.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// Replays `<crate>/cases.jsonl` on the port. Throws "no cases.jsonl in {} (run `zelvane record`
/// first)", the build and run errors, and those of `check_driver_verdict` (under "Java driver
/// (diff)" or "Kotlin driver (diff)").
DriverSummary jvm_driver_diff(const std::filesystem::path& crate_dir,
                              const model::Manifest& manifest);

/// Times the original and then the port on the recorded cases; one row per exported function
/// both sides timed. Throws as `jvm_driver_diff`, "the bench driver wrote no timings to {}" and
/// "reading {}".
std::vector<BenchRow> bench_jvm(const std::filesystem::path& crate_dir,
                                const model::Manifest& manifest, std::uint64_t min_ms);

/// Records the original on `inputs` through the case runner and returns `<crate>/cases.jsonl`.
/// `early`, when given, is the first run already started (`start_jvm_record_early`), whose lock
/// of the driver folder the record takes over, or whose build failure it throws; `recorded_out`,
/// when given, takes the recording's bytes. `guide`, when it names unreached lines, makes the run
/// a guided one (`RecordRequest::unreached`), whose line report adds to the recording's.
std::filesystem::path record_jvm(const std::filesystem::path& crate_dir,
                                 const model::Manifest& manifest, const CaseList& inputs,
                                 const std::optional<std::filesystem::path>& sandbox,
                                 std::shared_ptr<EarlyDriver> early = nullptr,
                                 std::string* recorded_out = nullptr,
                                 const RecordRequest* guide = nullptr);

/// Builds the driver of the original under the lock of the driver folder and starts its first
/// record run before the inputs are read (`start_driver_early`), the lock kept with it. A build
/// that fails gives a driver that never started, holding the failure (`start_error`) that
/// `record_jvm` then throws; nothing when it cannot be started otherwise, and a record then
/// builds and starts it itself.
std::shared_ptr<EarlyDriver> start_jvm_record_early(const std::filesystem::path& crate_dir,
                                                    const model::Manifest& manifest);

/// The JVM driver of `side` built for a device: its class files in path order, then the
/// original's jar when there is one, and its targets (`jvm_driver_targets`).
DeviceDriver jvm_device_driver(const std::filesystem::path& crate_dir,
                               const model::Manifest& manifest, DeviceSide side);

}  // namespace zelvane::harness
