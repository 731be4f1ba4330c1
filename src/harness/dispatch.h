// Where the harness picks a unit's language driver for each step (record, diff, build, bench):
// the language's row of the driver table (`harness/driver_row.h`). The steps themselves live with
// the drivers.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "harness/bench.h"
#include "harness/common/protocol.h"
#include "harness/diff_driver.h"
#include "harness/inputs/case_inputs.h"
#include "harness/record_driver.h"
#include "json/value.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// Runs the original of the unit on `inputs` and returns the file that holds the recorded lines
/// (the crate's "cases.jsonl" for TypeScript/JavaScript and Python). Throws the errors of the case
/// runner or of the language's entry, and of preparing the Node driver files.
std::filesystem::path record_with_driver(const RecordRequest& request,
                                         const model::Manifest& manifest,
                                         std::span<const json::Value> inputs);

/// Starts the first run of the record driver of `request` before the inputs are read, for a
/// language whose driver can wait for them (PHP), unconfined; none otherwise, or when it cannot
/// be started. Handed back in the request, it takes the inputs once they are ready.
std::shared_ptr<EarlyDriver> start_record_driver_early(const RecordRequest& request,
                                                       const model::Manifest& manifest);

/// What hands the `--inputs` lines to the driver of `request` started early as they are checked
/// (`EarlyDriver::feed`), while the record goes on; none when there is no such driver.
CheckedLines early_driver_feed(const RecordRequest& request, const model::Manifest& manifest);

/// The same for lines kept as a list of texts (`EarlyDriver::feed_list`); none when there is no
/// such driver.
CheckedList early_driver_list_feed(const RecordRequest& request);

/// Whether the record of the unit's language takes the `--inputs` lines as a list of texts
/// (`RecordRequest::cases`).
bool record_takes_case_lists(const model::Manifest& manifest);

/// `record_with_driver` on inputs the caller gives up: a driver that takes them in another form
/// makes it out of them instead of out of a copy. They are left valid but unspecified.
std::filesystem::path record_with_driver_taking(const RecordRequest& request,
                                                const model::Manifest& manifest,
                                                std::span<json::Value> inputs);

/// Hands the replay to a language's own driver; none means the Node diff runs. Throws "diffing a
/// {} unit needs its language's diff driver, which this build lacks" for a language without one.
std::optional<DriverSummary> language_driver_diff(const DiffRequest& request,
                                                  const std::filesystem::path& crate_dir,
                                                  const model::Manifest& manifest);

/// Builds an ffi crate the way its language loads it; returns the built library.
std::filesystem::path build_ffi(const std::filesystem::path& crate_dir,
                                const model::Manifest& manifest);

/// The built library of an ffi crate, as `built_library_of` answers it; none when nothing is
/// built, the lookup fails or the language's driver looks the library up itself.
std::optional<std::filesystem::path> ffi_built_library(const std::filesystem::path& crate_dir,
                                                       const model::Manifest& manifest);

/// Runs the unit's bench driver, chosen by the language Python first, then the binding kind
/// `c-abi`, then the language, and returns its rows in the driver's order. Throws the driver's
/// errors, and a refusal for the languages whose bench driver this build lacks.
std::vector<BenchRow> run_bench_driver(const BenchRun& run, const model::Manifest& manifest);

}  // namespace zelvane::harness
