// Python's row of the driver table.
#include "harness/driver_row.h"
#include "harness/record_driver.h"
#include "languages/python/driver/bench.h"
#include "languages/python/driver/diff.h"
#include "languages/python/driver/record.h"

namespace zelvane::languages::python {
namespace {

namespace fs = std::filesystem;
using namespace harness;

fs::path record(const RecordRequest& request, const model::Manifest&,
                std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox) {
  return record_python(request.crate_dir, inputs, sandbox, run_python_cases);
}

std::optional<DriverSummary> diff(const DiffRequest& request, const fs::path& crate_dir,
                                  const model::Manifest& manifest) {
  return python_driver_diff(crate_dir, manifest,
                            request.ignore_key_order || manifest.ignore_key_order);
}

std::vector<BenchRow> bench(const BenchRun& run, const model::Manifest& manifest) {
  return bench_python(run.crate_dir, manifest, run.min_ms);
}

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
    .drives_every_binding = true,
};

}  // namespace zelvane::languages::python
