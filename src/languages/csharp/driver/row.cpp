// C#'s row of the driver table.
#include "harness/case_runner.h"
#include "harness/driver_row.h"
#include "languages/csharp/driver/driver.h"

namespace zelvane::languages::csharp {
namespace {

namespace fs = std::filesystem;
using namespace harness;

// Hands `record_csharp` the case loop as a callback. The generic lambda passes its arguments on as
// lvalues, so nothing is moved into `run_cases_csharp`.
fs::path record(const RecordRequest& request, const model::Manifest& manifest,
                std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox) {
  return record_csharp(request.crate_dir, manifest, inputs, sandbox,
                       [](auto&&... args) { run_cases_csharp(args...); });
}

// The request is unnamed because the C# diff depends on the crate and manifest alone. The optional
// always holds a summary when the call returns.
std::optional<DriverSummary> diff(const DiffRequest&, const fs::path& crate_dir,
                                  const model::Manifest& manifest) {
  return csharp_driver_diff(crate_dir, manifest);
}

std::vector<BenchRow> bench(const BenchRun& run, const model::Manifest& manifest) {
  return bench_csharp(run.crate_dir, manifest, run.min_ms);
}

}  // namespace

// Designated initializers must follow the order in which `DriverRow` declares its fields, so a new
// field belongs at the matching place here. `build` takes the step for the port's library; the
// driver has its own function, `build_csharp_driver`.
const harness::DriverRow kDriverRow = {
    .record = record,
    .record_taking = record_as_given<record>,
    .start_early = no_early_start,
    .early_feed = no_early_feed,
    .diff = diff,
    .build = build_csharp_extension,
    .built_library = library_found_by_driver,
    .bench = bench,
    .source_closure = starting_files,
    .checked_sources = unit_files_only,
    .capture_tests = no_test_capture,
    .toolchain = facts_program,
    .drives_every_binding = false,
    .case_lists = false,
    .byte_strings = false,
    .byte_string_values = std::span<const std::string_view>(),
    .lone_surrogates = false,
    .coverage = CoverageSource::None,
    .unmeasured_coverage = coverage_not_measured,
    .device_driver = std::nullopt,
    .guided = false,
    .guided_budget = 0,
};

}  // namespace zelvane::languages::csharp
