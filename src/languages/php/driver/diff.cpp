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
  set_messages_env(command, manifest);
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
  return bench_sides_in_turn(crate_dir, manifest, cases, min_ms, "php", "php driver (bench)",
                             [&](bool rust, const fs::path& output) {
                               return php_command(crate_dir, manifest, "bench", cases, output,
                                                  min_ms, rust ? PhpSide::Rust : PhpSide::Original);
                             });
}

}  // namespace zelvane::harness
