// Kotlin's row of the driver table: Kotlin runs on the JVM through Java's driver.
#include "harness/driver_row.h"
#include "languages/java/driver/coverage.h"
#include "languages/java/driver/run.h"

namespace zelvane::languages::kotlin {
namespace {

namespace fs = std::filesystem;
using namespace harness;

// A case list in the request takes precedence over `inputs`, which is wrapped only as the
// fallback. The whole request is also handed on, so the JVM driver can read its other settings.
fs::path record(const RecordRequest& request, const model::Manifest& manifest,
                std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox) {
  const CaseList given(inputs);
  return record_jvm(request.crate_dir, manifest, request.cases ? *request.cases : given, sandbox,
                    nullptr, nullptr, &request);
}

// The request itself goes unused: the crate folder and the manifest are all the JVM comparison
// takes.
std::optional<DriverSummary> diff(const DiffRequest&, const fs::path& crate_dir,
                                  const model::Manifest& manifest) {
  return jvm_driver_diff(crate_dir, manifest);
}

// Passes on three values; `min_ms` reaches the JVM benchmark unchanged.
std::vector<BenchRow> bench(const BenchRun& run, const model::Manifest& manifest) {
  return bench_jvm(run.crate_dir, manifest, run.min_ms);
}

}  // namespace

// The three functions above only adapt arguments to the signatures of this row; the work happens
// in Java's driver. `record` serves twice, directly and through `record_as_given`.
const harness::DriverRow kDriverRow = {
    .record = record,
    .record_taking = record_as_given<record>,
    .start_early = no_early_start,
    .early_feed = no_early_feed,
    .diff = diff,
    .build = cargo_build,
    .built_library = release_library,
    .bench = bench,
    .source_closure = starting_files,
    .checked_sources = unit_files_only,
    .capture_tests = no_test_capture,
    .toolchain = facts_program,
    .drives_every_binding = false,
    .case_lists = true,
    .byte_strings = false,
    .byte_string_values = std::span<const std::string_view>(),
    .lone_surrogates = true,
    .coverage = CoverageSource::LineReports,
    .unmeasured_coverage = jvm_unmeasured_coverage,
    .device_driver = jvm_device_driver,
    .guided = true,
    .guided_budget = 0,
};

}  // namespace zelvane::languages::kotlin
