// TypeScript/JavaScript's row of the driver table.
#include "harness/bench.h"
#include "harness/case_runner.h"
#include "harness/driver_row.h"
#include "harness/drivers/from_tests.h"
#include "harness/inputs/unit_sources.h"
#include "harness/record_driver.h"
#include "languages/ts/driver/bench.h"
#include "languages/ts/driver/capture_shim.h"
#include "languages/ts/driver/diff_driver.h"
#include "languages/ts/driver/import_closure.h"
#include "languages/ts/driver/record_run.h"

namespace zelvane::languages::ts {
namespace {

namespace fs = std::filesystem;
using namespace harness;

fs::path record(const RecordRequest& request, const model::Manifest& manifest,
                std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox) {
  return record_node(request, manifest, inputs, sandbox);
}

std::shared_ptr<EarlyDriver> start_early(const RecordRequest& request,
                                         const model::Manifest& manifest) {
  return start_node_record_early(request, manifest);
}

std::optional<DriverSummary> diff(const DiffRequest& request, const fs::path& crate_dir,
                                  const model::Manifest& manifest) {
  return node_diff(request, crate_dir, manifest);
}

// Inputs handed on as values are written whole: the driver takes a module given with each.
CheckedLines early_feed(EarlyDriver* driver) {
  return [driver](std::span<const CaseInput> inputs, std::span<const std::string>) {
    driver->feed(inputs, {}, {});
  };
}

// A recording depends on the files its sources import, as their text names them.
std::vector<fs::path> source_closure(const model::Manifest& manifest,
                                     std::span<const fs::path> starting) {
  return ts_import_closure(manifest.root, starting, TsClosureMode::Recorded);
}

// The gate reads the files the sources import, as the TS/JS scan reports them.
std::vector<fs::path> checked_sources(const model::Manifest& manifest,
                                      std::vector<fs::path> files) {
  return ts_import_closure(manifest.root, files, TsClosureMode::Scanned);
}

process::ExitStatus capture_tests(TestSuiteRun& run) {
  // The sources are restored as soon as the command ends, whatever its outcome.
  const CaptureGuard guard = js_capture_shim(run.manifest, run.not_captured);
  return run_test_command(run.command, run.words);
}

// Node measures the lines of what it runs, except `.ts` sources it hands to tsx.
std::optional<UnmeasuredCoverage> unmeasured_coverage(const model::Manifest& manifest) {
  std::optional<UnmeasuredCoverage> lost = coverage_lost(manifest);
  if (has_typescript_sources(manifest) && !node_strips_types()) {
    lost->text +=
        ": Node measures no lines of `.ts` sources that it runs through tsx; record with Node "
        "22.6 or later, which strips the types itself";
  }
  return lost;
}

}  // namespace

const harness::DriverRow kDriverRow = {
    .record = record,
    .record_taking = record_as_given<record>,
    .start_early = start_early,
    .early_feed = early_feed,
    .diff = diff,
    .build = cargo_build,
    .built_library = release_library,
    .bench = bench_node,
    .source_closure = source_closure,
    .checked_sources = checked_sources,
    .capture_tests = capture_tests,
    .toolchain = facts_program,
    .drives_every_binding = false,
    .case_lists = true,
    .byte_strings = false,
    .byte_string_values = std::span<const std::string_view>(),
    .lone_surrogates = true,
    .coverage = CoverageSource::V8,
    .unmeasured_coverage = unmeasured_coverage,
    .device_driver = std::nullopt,
    .guided = true,
    .guided_budget = 0,
};

}  // namespace zelvane::languages::ts
