// PHP's row of the driver table.
#include "harness/case_runner.h"
#include "harness/driver_row.h"
#include "languages/php/driver/build.h"
#include "languages/php/driver/diff.h"
#include "languages/php/driver/driver.h"
#include "languages/php/driver/record.h"

namespace zelvane::languages::php {
namespace {

namespace fs = std::filesystem;
using namespace harness;

// The lambda forwards the five arguments `record_php` passes it to `run_cases_php` and appends
// what only the request knows: the input texts, the driver started early and the place for the
// recorded text. It holds `request` by reference, so it must be called while that request is
// alive.
fs::path record(const RecordRequest& request, const model::Manifest& manifest,
                std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox) {
  return record_php(
      request.crate_dir, manifest, inputs, sandbox,
      [&](auto&&... args) {
        run_cases_php(args..., request.input_texts, request.early_driver, request.recorded_text);
      },
      &request);
}

std::shared_ptr<EarlyDriver> start_early(const RecordRequest& request,
                                         const model::Manifest& manifest) {
  // No inputs are passed, since this can run before they are known; the driver gets them later
  // through `feed` or from the run that takes it over.
  return start_php_record_early(request.crate_dir, manifest);
}

// Without pcov a record measures nothing.
std::optional<UnmeasuredCoverage> unmeasured_coverage(const model::Manifest& manifest) {
  // The interpreter is asked first, because without pcov no line report exists to compare; the
  // reason is appended to the common text. With pcov loaded the answer is that of `coverage_lost`.
  if (!php_measures_coverage()) {
    std::optional<UnmeasuredCoverage> unmeasured = coverage_not_measured(manifest);
    unmeasured->text += ": the PHP interpreter does not load pcov (Debian's php-pcov)";
    return unmeasured;
  }
  return coverage_lost(manifest);
}

CheckedLines early_feed(EarlyDriver* driver) {
  // The closure keeps the bare `driver` pointer and owns nothing, so the driver must outlive each
  // call of it.
  return [driver](std::span<const CaseInput> inputs, std::span<const std::string> texts) {
    driver->feed(inputs, texts, kPhpBatchOmits);
  };
}

std::optional<DriverSummary> diff(const DiffRequest&, const fs::path& crate_dir,
                                  const model::Manifest& manifest) {
  return php_driver_diff(crate_dir, manifest);
}

std::vector<BenchRow> bench(const BenchRun& run, const model::Manifest& manifest) {
  return bench_php(run.crate_dir, manifest, run.min_ms);
}

}  // namespace

// Designated initializers must stand in the order in which `DriverRow` declares its members, so a
// new entry goes where its member is declared.
const harness::DriverRow kDriverRow = {
    .record = record,
    .record_taking = record_as_given<record>,
    .start_early = start_early,
    .early_feed = early_feed,
    .diff = diff,
    .build = build_php_extension,
    .built_library = php_built_library_path,
    .bench = bench,
    .source_closure = starting_files,
    .checked_sources = unit_files_only,
    .capture_tests = no_test_capture,
    .toolchain = facts_program,
    .drives_every_binding = false,
    .case_lists = false,
    .byte_strings = true,
    .byte_string_values = std::span<const std::string_view>(),
    .lone_surrogates = false,
    .coverage = CoverageSource::LineReports,
    .unmeasured_coverage = unmeasured_coverage,
    .device_driver = std::nullopt,
    .guided = true,
    .guided_budget = 0,
};

}  // namespace zelvane::languages::php
