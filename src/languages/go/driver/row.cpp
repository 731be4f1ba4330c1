// Go's row of the driver table.
#include "harness/bench.h"
#include "harness/case_runner.h"
#include "harness/driver_row.h"
#include "harness/record_driver.h"
#include "languages/go/driver/build.h"
#include "languages/go/driver/run.h"

namespace zelvane::languages::go {
namespace {

namespace fs = std::filesystem;
using namespace harness;

// The inputs are read-only here, so go_record_inputs builds a new batch and the caller's values
// keep their members.
fs::path record(const RecordRequest& request, const model::Manifest& manifest,
                std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox) {
  // The temporary batch lives until record_go returns, which is as long as the span over it is
  // used.
  return record_go(request.crate_dir, manifest, go_record_inputs(inputs), sandbox,
                   request.early_driver, request.recorded_text, request.unreached);
}

// Taken inputs are turned into the driver's form in place instead of copied.
fs::path record_taking(const RecordRequest& request, const model::Manifest& manifest,
                       std::span<json::Value> inputs, const std::optional<fs::path>& sandbox) {
  // Must come before the call below, since record_go expects inputs already in the driver's form.
  // The caller's values stay changed afterwards, even when the record throws.
  make_go_record_inputs(inputs);
  return record_go(request.crate_dir, manifest, inputs, sandbox, request.early_driver,
                   request.recorded_text, request.unreached);
}

// A failed build still gives a driver, one holding the error that record_go later rethrows; null
// means the record has to build and start its own.
std::shared_ptr<EarlyDriver> start_early(const RecordRequest& request,
                                         const model::Manifest& manifest) {
  return start_go_record_early(request.crate_dir, manifest);
}

// The returned callable keeps only the raw pointer, so the driver must be non-null and outlive
// each call of it. The second span is ignored.
CheckedLines early_feed(EarlyDriver* driver) {
  return [driver](std::span<const CaseInput> inputs, std::span<const std::string>) {
    // A failed hand-over is swallowed in there and leaves the early driver short of inputs, upon
    // which the record starts a fresh one.
    feed_go_record_inputs(*driver, inputs);
  };
}

// The optional is filled on each return, because go_driver_diff either gives a summary or throws.
std::optional<DriverSummary> diff(const DiffRequest&, const fs::path& crate_dir,
                                  const model::Manifest& manifest) {
  return go_driver_diff(crate_dir, manifest);
}

std::vector<BenchRow> bench(const BenchRun& run, const model::Manifest& manifest) {
  // Both results cover the same cases: when the Rust side leaves out more of them, the original is
  // timed again without those.
  const auto [original, rust] = bench_go_sides(run.crate_dir, manifest, run.min_ms);
  return bench_rows_from_sides(manifest, original, rust);
}

// A string of the bytes "a", 0xFF (which never starts a UTF-8 character) and "b".
constexpr std::string_view kByteStrings[] = {R"({"$bytes":[97,255,98]})"};

}  // namespace

// Designated initialisers have to follow the order in which DriverRow declares its fields.
const harness::DriverRow kDriverRow = {
    .record = record,
    .record_taking = record_taking,
    .start_early = start_early,
    .early_feed = early_feed,
    .diff = diff,
    .build = cargo_build,
    .built_library = release_library,
    .bench = bench,
    .source_closure = starting_files,
    .checked_sources = unit_files_only,
    .capture_tests = no_test_capture,
    .toolchain = facts_program,
    .drives_every_binding = false,
    .case_lists = false,
    .byte_strings = false,
    .byte_string_values = kByteStrings,
    .lone_surrogates = false,
    .coverage = CoverageSource::LineReports,
    .unmeasured_coverage = coverage_lost,
    .device_driver = std::nullopt,
    .guided = true,
    .guided_budget = 0,
};

}  // namespace zelvane::languages::go
