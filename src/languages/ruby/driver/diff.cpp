#include "languages/ruby/driver/diff.h"

#include <fmt/format.h>

#include <system_error>

#include "base/error.h"
#include "harness/bench.h"
#include "harness/common/protocol.h"
#include "harness/drivers/shared_steps.h"
#include "json/read.h"

namespace zelvane::harness {

namespace fs = std::filesystem;

DriverSummary ruby_driver_diff(const fs::path& crate_dir, const model::Manifest& manifest) {
  const fs::path cases = recorded_cases_path(crate_dir);
  const fs::path output = driver_output_file(crate_dir, "diff");
  run_ruby_driver(crate_dir, manifest, "diff", cases, output, 0, RubySide::Rust);
  return check_driver_verdict(crate_dir, output, "Ruby driver (diff)");
}

json::Value bench_ruby_side(const fs::path& output, const fs::path& crate_dir,
                            const model::Manifest& manifest, const fs::path& cases,
                            std::uint64_t min_ms, RubySide side, BenchCount& count) {
  std::error_code ignored;
  fs::remove(output, ignored);
  run_ruby_driver(crate_dir, manifest, "bench", cases, output, min_ms, side, &count);
  return read_bench_timings(output);
}

std::vector<BenchRow> bench_ruby(const fs::path& crate_dir, const model::Manifest& manifest,
                                 std::uint64_t min_ms) {
  const fs::path cases = recorded_cases_path(crate_dir);
  const fs::path work_dir = work_dir_of(crate_dir);
  BenchCount count(2);
  const json::Value original = bench_ruby_side(work_dir / "bench-original.json", crate_dir,
                                               manifest, cases, min_ms, RubySide::Original, count);
  const json::Value rust = bench_ruby_side(work_dir / "bench-rust.json", crate_dir, manifest, cases,
                                           min_ms, RubySide::Rust, count);
  return bench_rows_from_sides(manifest, original, rust);
}

}  // namespace zelvane::harness
