#include "languages/php/driver/diff.h"

#include <fmt/format.h>

#include <system_error>

#include "base/error.h"
#include "harness/bench.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "harness/drivers/shared_steps.h"
#include "harness/watched_diff.h"
#include "json/read.h"
#include "paths/file_io.h"

namespace zelvane::harness {

namespace fs = std::filesystem;

namespace {

process::Command php_command(const fs::path& crate_dir, const model::Manifest& manifest,
                             std::string_view mode, const fs::path& cases, const fs::path& output,
                             std::uint64_t min_ms, PhpSide side) {
  process::Command command =
      write_php_driver(crate_dir, manifest, mode, cases, output, min_ms, side);
  if (manifest.messages)
    command.set_env("ZELVANE_MESSAGES", "1");
  else
    command.remove_env("ZELVANE_MESSAGES");
  return command;
}

}  // namespace

DriverSummary php_driver_diff(const fs::path& crate_dir, const model::Manifest& manifest) {
  const fs::path cases = recorded_cases_path(crate_dir);
  require_built_library(php_built_library_path(crate_dir, manifest), crate_dir / "php", crate_dir);
  // A case that loops or ends the process fails on its own, and the cases after it run in a
  // fresh process.
  const ListedScratchDir scratch("unit");
  return run_watched_diff(crate_dir, "php driver (diff)", [&](const fs::path& output) {
    process::Command command =
        php_command(crate_dir, manifest, "diff", cases, output, 0, PhpSide::Rust);
    command.cwd = scratch.path();
    return command;
  });
}

std::vector<BenchRow> bench_php(const fs::path& crate_dir, const model::Manifest& manifest,
                                std::uint64_t min_ms) {
  const fs::path cases = recorded_cases_path(crate_dir);
  // Without the library every call of the port throws, and the bench would time the throws.
  require_built_library(php_built_library_path(crate_dir, manifest), crate_dir / "php", crate_dir);
  const fs::path work_dir = work_dir_of(crate_dir);
  BenchCount count(2);
  const auto [original, rust] =
      bench_sides_leaving_out([&](bool rust_side, std::vector<std::size_t>& left_out) {
        const fs::path output = work_dir / (rust_side ? "bench-rust.json" : "bench-original.json");
        std::error_code ignored;
        fs::remove(output, ignored);
        run_bench_leaving_out(
            {.command = php_command(crate_dir, manifest, "bench", cases, output, min_ms,
                                    rust_side ? PhpSide::Rust : PhpSide::Original),
             .program = "php",
             .failure = "php driver (bench)",
             .announced = work_dir / "bench-cases",
             .cases = cases,
             .case_limit = bench_case_limit(min_ms)},
            count, left_out);
        const std::optional<std::string> text = paths::read_text_file(output);
        if (!text) bail("the bench driver wrote no timings to {}", display_path(output));
        return with_context([&] { return json::parse(*text); },
                            [&] { return fmt::format("reading {}", display_path(output)); });
      });
  return bench_rows_from_sides(manifest, original, rust);
}

}  // namespace zelvane::harness
