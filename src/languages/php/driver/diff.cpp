#include "languages/php/driver/diff.h"

#include <fmt/format.h>

#include <system_error>

#include "base/error.h"
#include "harness/bench.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "harness/drivers/shared_steps.h"
#include "json/read.h"
#include "paths/file_io.h"

namespace zelvane::harness {

namespace fs = std::filesystem;

DriverSummary php_driver_diff(const fs::path& crate_dir, const model::Manifest& manifest) {
  const fs::path cases = recorded_cases_path(crate_dir);
  require_built_library(php_built_library_path(crate_dir, manifest), crate_dir / "php", crate_dir);
  const fs::path output = driver_output_file(crate_dir, "diff");
  run_php_driver(crate_dir, manifest, "diff", cases, output, 0, PhpSide::Rust);
  return check_driver_verdict(crate_dir, output, "php driver (diff)");
}

json::Value bench_php_side(const fs::path& output, const fs::path& crate_dir,
                           const model::Manifest& manifest, const fs::path& cases,
                           std::uint64_t min_ms, PhpSide side, BenchCount& count) {
  std::error_code ignored;
  fs::remove(output, ignored);
  run_php_driver(crate_dir, manifest, "bench", cases, output, min_ms, side, &count);
  const std::optional<std::string> text = paths::read_text_file(output);
  if (!text) bail("the bench driver wrote no timings to {}", display_path(output));
  return with_context([&] { return json::parse(*text); },
                      [&] { return fmt::format("reading {}", display_path(output)); });
}

std::vector<BenchRow> bench_php(const fs::path& crate_dir, const model::Manifest& manifest,
                                std::uint64_t min_ms) {
  const fs::path cases = recorded_cases_path(crate_dir);
  // Without the library every call of the port throws, and the bench would time the throws.
  require_built_library(php_built_library_path(crate_dir, manifest), crate_dir / "php", crate_dir);
  const fs::path work_dir = work_dir_of(crate_dir);
  BenchCount count(2);
  const json::Value original = bench_php_side(work_dir / "bench-original.json", crate_dir, manifest,
                                              cases, min_ms, PhpSide::Original, count);
  const json::Value rust = bench_php_side(work_dir / "bench-rust.json", crate_dir, manifest, cases,
                                          min_ms, PhpSide::Rust, count);
  return bench_rows_from_sides(manifest, original, rust);
}

}  // namespace zelvane::harness
