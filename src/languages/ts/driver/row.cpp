// TypeScript/JavaScript's row of the driver table.
#include "harness/bench.h"
#include "harness/driver_row.h"
#include "harness/record_driver.h"

namespace zelvane::languages::ts {
namespace {

namespace fs = std::filesystem;
using namespace harness;

fs::path record(const RecordRequest& request, const model::Manifest& manifest,
                std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox) {
  return record_node(request, manifest, inputs, sandbox);
}

}  // namespace

const harness::DriverRow kDriverRow = {
    .record = record,
    .record_taking = record_as_given<record>,
    .start_early = no_early_start,
    .early_feed = no_early_feed,
    .diff = node_diff,
    .build = cargo_build,
    .built_library = release_library,
    .bench = bench_node,
    .drives_every_binding = false,
};

}  // namespace zelvane::languages::ts
