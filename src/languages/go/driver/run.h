// Diff and bench of a Go unit through its Go drivers: the driver over the Rust wrapper replays
// cases.jsonl; bench times both sides, the original first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <utility>

#include "harness/case_runner.h"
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
/// Builds the Go driver over the original package and has the case runner run it on `inputs`,
/// already in the form `go_record_inputs` gives; returns the crate's "cases.jsonl". `early`,
/// when given, is the first run already started (`start_go_record_early`), whose lock of the
/// driver folder and built driver the record takes over, or whose build failure it throws;
/// `recorded_out`, when given, takes the recording's bytes. `unreached`, when given, makes the
/// run a guided one (`RecordRequest::unreached`): each recorded line ends with "reached_new", and
/// the run's line report holds the lines of the cases that reached something new.
std::filesystem::path record_go(const std::filesystem::path& crate_dir,
                                const model::Manifest& manifest,
                                std::span<const json::Value> inputs,
                                const std::optional<std::filesystem::path>& sandbox,
                                std::shared_ptr<EarlyDriver> early = nullptr,
                                std::string* recorded_out = nullptr,
                                const std::optional<std::filesystem::path>& unreached = {});

/// Builds the driver over the original under the lock of the driver folder and starts its first
/// record run before the inputs are read (`start_driver_early`), the lock and the built driver
/// kept with it. A build that fails gives a driver that never started, holding the failure
/// (`start_error`) that `record_go` then throws; nothing when it cannot be started otherwise, and
/// a record then builds and starts it itself. The inputs go to it in the form `go_record_inputs`
/// gives (`feed_go_record_inputs`). A Go program initialises its packages before it runs: the
/// driver runs the original's package initialisation as it starts, and calls none of its
/// functions before its inputs end.
std::shared_ptr<EarlyDriver> start_go_record_early(const std::filesystem::path& crate_dir,
                                                   const model::Manifest& manifest);

/// Hands `inputs`, checked and completed with their module, to the Go driver started early as
/// the batch holds them: their "fn" and "args" alone (`go_record_inputs`). Never throws.
void feed_go_record_inputs(EarlyDriver& driver, std::span<const json::Object> inputs);

std::pair<json::Value, json::Value> bench_go_sides(const std::filesystem::path& crate_dir,
                                                   const model::Manifest& manifest,
                                                   std::uint64_t min_ms);

}  // namespace zelvane::harness
