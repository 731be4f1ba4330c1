// C's row of the driver table.
#include "harness/bench.h"
#include "harness/case_runner.h"
#include "harness/driver_row.h"
#include "languages/c/driver/bench.h"
#include "languages/c/driver/coverage.h"
#include "languages/c/driver/replay.h"
#include "languages/c/front/front_end.h"

namespace zelvane::languages::c {
namespace {

namespace fs = std::filesystem;
using namespace harness;

fs::path record(const RecordRequest& request, const model::Manifest& manifest,
                std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox) {
  return record_c_unit(request.crate_dir, manifest, inputs, case_timeout(), sandbox,
                       request.unreached);
}

// Only a unit bound through the C ABI has a C driver.
std::optional<DriverSummary> diff(const DiffRequest& request, const fs::path& crate_dir,
                                  const model::Manifest& manifest) {
  if (manifest.kind != model::BindingKind::CAbi) refuse_diff(request, crate_dir, manifest);
  return c_driver_diff(crate_dir, manifest, request.ignore_key_order || manifest.ignore_key_order,
                       case_timeout());
}

std::vector<BenchRow> bench(const BenchRun& run, const model::Manifest& manifest) {
  if (manifest.kind == model::BindingKind::CAbi)
    return bench_c_unit(run.crate_dir, manifest, run.min_ms);
  // Bound otherwise, the port is timed through Node, by TS/JS's bench.
  return driver_row(Language::Ts).bench(run, manifest);
}

// The gate reads the sources that define the unit's functions beside the unit's own.
std::vector<fs::path> checked_sources(const model::Manifest& manifest,
                                      std::vector<fs::path> files) {
  std::vector<std::string> names;
  for (const model::ExportedFn& fn : manifest.exports)
    names.push_back(fn.name);
  for (fs::path& file : front_end::c_companion_sources(manifest.root, manifest.unit, names))
    files.push_back(std::move(file));
  return files;
}

// Without gcov the record program is built as before and measures nothing.
std::optional<UnmeasuredCoverage> unmeasured_coverage(const model::Manifest& manifest) {
  if (!c_coverage_measured()) {
    std::optional<UnmeasuredCoverage> unmeasured = coverage_not_measured(manifest);
    unmeasured->text += ": gcov, which reads the counters of gcc's `--coverage`, is not installed";
    return unmeasured;
  }
  return coverage_lost(manifest);
}

// A string of the bytes "a", 0xFF (which never starts a UTF-8 character) and "b".
constexpr std::string_view kByteStrings[] = {R"({"$bytes":[97,255,98]})"};

}  // namespace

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
    .checked_sources = checked_sources,
    .capture_tests = no_test_capture,
    .toolchain = facts_program,
    .drives_every_binding = false,
    .case_lists = false,
    .byte_strings = false,
    .byte_string_values = kByteStrings,
    .lone_surrogates = false,
    .coverage = CoverageSource::LineReports,
    .unmeasured_coverage = unmeasured_coverage,
    .device_driver = std::nullopt,
    .guided = true,
    .guided_budget = 256,
};

}  // namespace zelvane::languages::c
