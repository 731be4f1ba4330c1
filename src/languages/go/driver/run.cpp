#include "languages/go/driver/run.h"

#include <fmt/format.h>

#include <system_error>

#include "base/error.h"
#include "harness/bench.h"
#include "json/read.h"
#include "languages/go/driver/build.h"
#include "paths/crate_layout.h"
#include "paths/guarded_read.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

void require_cases_and_library(const fs::path& crate_dir, const model::Manifest& manifest) {
  std::error_code ec;
  if (!fs::exists(paths::CrateLayout(crate_dir).cases(), ec))
    bail("no {} in {} (run `zelvane record` first)", paths::CrateLayout::kCasesFile,
         display_path(crate_dir));
  release_library_path(crate_dir, manifest);
}

json::Value bench_go_side(const fs::path& out, const fs::path& crate_dir, const fs::path& driver,
                          const fs::path& cases, std::uint64_t min_ms, BenchCount& count) {
  std::error_code ignored;
  fs::remove(out, ignored);
  process::Command command = go_driver_command(crate_dir, driver);
  command.arg("bench").arg(cases).arg(out).arg(std::to_string(min_ms));
  count.run(std::move(command),
            [](const process::Command& counted) { run_go_driver(counted, "Go driver (bench)"); });
  const std::string text = with_context(
      [&] { return paths::read_whole_regular_file(out, paths::FinalLink::Follow); },
      [&] { return fmt::format("the bench driver wrote no timings to {}", display_path(out)); });
  return with_context([&] { return json::parse(text); },
                      [&] { return fmt::format("reading {}", display_path(out)); });
}

}  // namespace

DriverSummary go_driver_diff(const fs::path& crate_dir, const model::Manifest& manifest) {
  require_cases_and_library(crate_dir, manifest);
  const FileLock lock = lock_driver_dir(crate_dir);
  const fs::path driver = build_go_drivers(crate_dir, manifest, GoSide::Rust);
  const fs::path out = driver_output_file(crate_dir, "diff");
  process::Command command = go_driver_command(crate_dir, driver);
  command.arg("diff").arg(paths::CrateLayout(crate_dir).cases()).arg(out);
  run_go_driver(command, "Go driver (diff)");
  return check_driver_verdict(crate_dir, out, "Go driver (diff)");
}

std::pair<json::Value, json::Value> bench_go_sides(const fs::path& crate_dir,
                                                   const model::Manifest& manifest,
                                                   std::uint64_t min_ms) {
  require_cases_and_library(crate_dir, manifest);
  const FileLock lock = lock_driver_dir(crate_dir);
  const fs::path cases = paths::CrateLayout(crate_dir).cases();
  const fs::path work = work_dir_of(crate_dir);
  const fs::path original_driver = build_go_drivers(crate_dir, manifest, GoSide::Original);
  BenchCount count(2);
  json::Value original =
      bench_go_side(work / "bench-original.json", crate_dir, original_driver, cases, min_ms, count);
  const fs::path rust_driver = build_go_drivers(crate_dir, manifest, GoSide::Rust);
  json::Value rust =
      bench_go_side(work / "bench-rust.json", crate_dir, rust_driver, cases, min_ms, count);
  return {std::move(original), std::move(rust)};
}

}  // namespace zelvane::harness
