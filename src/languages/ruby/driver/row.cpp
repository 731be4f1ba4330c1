// Ruby's row of the driver table.
#include "codegen/common/naming.h"
#include "harness/case_runner.h"
#include "harness/driver_row.h"
#include "languages/ruby/driver/build.h"
#include "languages/ruby/driver/diff.h"
#include "languages/ruby/driver/imports.h"
#include "languages/ruby/driver/record.h"

namespace zelvane::languages::ruby {
namespace {

namespace fs = std::filesystem;
using namespace harness;

// Adapts the table's signature to `record_ruby`. The generic lambda passes whatever arguments the
// recorder supplies on to `run_cases_ruby`, and the request itself goes along as the guided
// request, so that pointer is never null on this path.
fs::path record(const RecordRequest& request, const model::Manifest& manifest,
                std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox) {
  return record_ruby(
      request.crate_dir, manifest, inputs, sandbox, [](auto&&... args) { run_cases_ruby(args...); },
      &request);
}

// The request is unnamed because the Ruby diff needs nothing but the crate folder and the
// manifest.
std::optional<DriverSummary> diff(const DiffRequest&, const fs::path& crate_dir,
                                  const model::Manifest& manifest) {
  return ruby_driver_diff(crate_dir, manifest);
}

// Gives the path back when something exists there. A failed lookup counts as absent, since the
// error code overload does not throw.
std::optional<fs::path> existing(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(path, ec)) return path;
  return std::nullopt;
}

// Looks for the compiled extension in the crate's ruby folder. With the stem "kit" it tries
// ruby/kit_native.so and then ruby/kit_native.bundle, the suffix Ruby extensions have on macOS; if
// both exist the .so wins.
std::optional<fs::path> built_library(const fs::path& crate_dir, const model::Manifest& manifest) {
  const std::string stem = codegen::crate_ident(manifest);
  if (auto so = existing(crate_dir / "ruby" / (stem + "_native.so"))) return so;
  return existing(crate_dir / "ruby" / (stem + "_native.bundle"));
}

// Passes on the crate folder and the minimum time of the run; no other field of `run` is used.
std::vector<BenchRow> bench(const BenchRun& run, const model::Manifest& manifest) {
  return bench_ruby(run.crate_dir, manifest, run.min_ms);
}

// A binary string of "a", 0xFF and "b", and "café" in ISO-8859-1.
constexpr std::string_view kByteStrings[] = {R"({"$enc":["ASCII-8BIT",[97,255,98]]})",
                                             R"({"$enc":["ISO-8859-1",[99,97,102,233]]})"};

}  // namespace

// The functions and flags through which the harness reaches the Ruby driver. `guided` is true
// because `record` hands its request on to the recorder. Designated initializers must follow the
// order in which `DriverRow` declares its fields, so a new entry has to go in at its declared
// place.
const harness::DriverRow kDriverRow = {
    .record = record,
    .record_taking = record_as_given<record>,
    .start_early = no_early_start,
    .early_feed = no_early_feed,
    .diff = diff,
    .build = build_ruby_extension,
    .built_library = built_library,
    .bench = bench,
    .source_closure = ruby_source_closure,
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

}  // namespace zelvane::languages::ruby
