/*
 * Runs the Ruby driver for comparing and for timing. Both functions find the recorded cases first
 * and then give a shared runner a callback, which receives an output path and returns the command
 * to run, built by ruby_command. The diff runs the port alone, while the bench runs either side as
 * the runner asks.
 */
#include "languages/ruby/driver/diff.h"

#include <fmt/format.h>

#include <system_error>

#include "base/error.h"
#include "harness/bench.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "harness/drivers/shared_steps.h"
#include "harness/watched_diff.h"
#include "json/read.h"

namespace zelvane::harness {

namespace fs = std::filesystem;

namespace {

// Writes the driver's files and returns the command without starting it, so a caller can still
// change it, as the diff does with the working folder.
process::Command ruby_command(const fs::path& crate_dir, const model::Manifest& manifest,
                              std::string_view mode, const fs::path& cases, const fs::path& output,
                              std::uint64_t min_ms, RubySide side) {
  process::Command command =
      write_ruby_driver(crate_dir, manifest, mode, cases, output, min_ms, side);
  set_messages_env(command, manifest);
  return command;
}

}  // namespace

DriverSummary ruby_driver_diff(const fs::path& crate_dir, const model::Manifest& manifest) {
  const fs::path cases = recorded_cases_path(crate_dir);
  // A case that loops or ends the interpreter fails on its own, and the cases after it run in a
  // fresh interpreter.
  const ListedScratchDir scratch("unit");
  // The runner can ask for a command more than once, each time with the output path to use. The
  // captured references stay valid because `cases` and `scratch` live until the runner has
  // returned. The minimum time matters to the bench, so the diff passes 0.
  return run_watched_diff(crate_dir, "Ruby driver (diff)", [&](const fs::path& output) {
    process::Command command =
        ruby_command(crate_dir, manifest, "diff", cases, output, 0, RubySide::Rust);
    // Relative paths that a replayed case opens resolve in the scratch folder, not in the project.
    command.cwd = scratch.path();
    return command;
  });
}

std::vector<BenchRow> bench_ruby(const fs::path& crate_dir, const model::Manifest& manifest,
                                 std::uint64_t min_ms) {
  const fs::path cases = recorded_cases_path(crate_dir);
  // Both sides get the same cases and the same minimum time, which keeps their times comparable;
  // `rust` chooses between the port and the original.
  return bench_sides_in_turn(crate_dir, manifest, cases, min_ms, "ruby", "ruby driver (bench)",
                             [&](bool rust, const fs::path& output) {
                               return ruby_command(crate_dir, manifest, "bench", cases, output,
                                                   min_ms,
                                                   rust ? RubySide::Rust : RubySide::Original);
                             });
}

}  // namespace zelvane::harness
