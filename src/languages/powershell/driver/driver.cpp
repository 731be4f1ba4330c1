/*
 * Runs a PowerShell driver script through pwsh over a file of cases, against either a unit's own
 * scripts or the crate's wrapper. The command line comes from write_pwsh_driver, which first
 * rewrites the script and its target list in the work folder. Recording hands that builder to the
 * case runner, while diff and bench start the process through run_pwsh_driver and then read the
 * output file. Both of these check for a built library before they start pwsh.
 */
#include "languages/powershell/driver/driver.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/error.h"
#include "harness/bench.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "harness/drivers/shared_steps.h"
#include "json/write.h"
#include "languages/powershell/glue/bindings.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

void write_work_file(const fs::path& path, std::string_view text) {
  with_file_context(FileAction::Writing, path, [&] { paths::write_file_atomically(path, text); });
}

// Deletes the old output before the run, so that timings left by an earlier bench cannot be read
// as this one's.
json::Value bench_side(const fs::path& output, const fs::path& crate_dir,
                       const model::Manifest& manifest, const fs::path& cases, std::uint64_t min_ms,
                       PwshSide side) {
  // The non-throwing overload is used because on a first run there is no file to remove.
  std::error_code ignored;
  fs::remove(output, ignored);
  run_pwsh_driver(crate_dir, manifest, "bench", cases, output, min_ms, side);
  return read_bench_timings(output);
}

}  // namespace

std::optional<fs::path> powershell_built_library_path(const fs::path& crate_dir,
                                                      const model::Manifest& manifest) {
  return library_in(crate_dir / "ps", manifest);
}

// Both files are written again on each call, so two commands for one crate share them. The
// driver's arguments are positional: mode, targets, cases, output, min_ms, then one or more
// scripts to load.
process::Command write_pwsh_driver(const fs::path& crate_dir, const model::Manifest& manifest,
                                   std::string_view mode, const fs::path& cases,
                                   const fs::path& output, std::uint64_t min_ms, PwshSide side) {
  const fs::path work_dir = work_dir_of(crate_dir);
  with_file_context(FileAction::Creating, work_dir, [&] { fs::create_directories(work_dir); });
  const fs::path driver = work_dir / "driver.ps1";
  write_work_file(driver, codegen::pwsh_driver_source());
  const fs::path targets = work_dir / "targets.json";
  write_work_file(targets, json::to_string(codegen::pwsh_targets_json(manifest.exports)));
  process::Command command("pwsh");
  // `-File` must come last among pwsh's own options, because pwsh passes everything after the
  // script path on to the script.
  command.args_from(std::vector<std::string>{"-NoProfile", "-NonInteractive", "-File"});
  command.arg(driver).arg(mode).arg(targets).arg(cases).arg(output).arg(std::to_string(min_ms));
  if (side == PwshSide::Rust) {
    // Resolving the wrapper fails when it does not exist, so the Rust side throws here, before any
    // process starts.
    const fs::path wrapper = crate_dir / codegen::ps_wrapper_path(manifest);
    command.arg(with_file_context(FileAction::Resolving, wrapper,
                                  [&] { return paths::canonical_path(wrapper); }));
  } else {
    std::vector<fs::path> files;
    for (const model::ExportedFn& fn : manifest.exports)
      files.push_back(manifest.root / fn.file);
    for (const model::ExportedClass& cls : manifest.classes)
      files.push_back(manifest.root / cls.file);
    // std::unique drops only neighbouring repeats, so the sort must come first. Two functions in
    // scripts/Text.ps1 give one argument, and scripts load in path order, not manifest order.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    for (const fs::path& file : files)
      command.arg(file);
    force_original_mode(command, manifest);
  }
  return command;
}

void run_pwsh_driver(const fs::path& crate_dir, const model::Manifest& manifest,
                     std::string_view mode, const fs::path& cases, const fs::path& output,
                     std::uint64_t min_ms, PwshSide side) {
  run_driver_to_end(write_pwsh_driver(crate_dir, manifest, mode, cases, output, min_ms, side),
                    fmt::format("pwsh driver ({})", mode), manifest.messages,
                    FailureTail::StderrThenStdout);
}

fs::path build_pwsh_extension(const fs::path& crate_dir, const model::Manifest& manifest) {
  return install_port_library(crate_dir, manifest, "ps");
}

// The callback only builds a command for the files the runner names. It always takes the original
// side, as recordings are what the port is compared with, and passes 0 for min_ms since nothing is
// timed.
fs::path record_pwsh(const fs::path& crate_dir, const model::Manifest& manifest,
                     std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox,
                     const RunDriverCases& run_cases) {
  const fs::path work_dir = work_dir_of(crate_dir);
  const fs::path recording = work_dir / "recording.jsonl";
  run_cases(inputs, work_dir, recording, sandbox,
            [&](std::string_view mode, const fs::path& inputs_file, const fs::path& output_file) {
              return write_pwsh_driver(crate_dir, manifest, mode, inputs_file, output_file, 0,
                                       PwshSide::Original);
            });
  return publish_recording(
      crate_dir, inputs, recording,
      "cannot encode recorded result for {}: no case could be written as JSON (a value JSON "
      "cannot hold?); kept the previous {}");
}

DriverSummary powershell_driver_diff(const fs::path& crate_dir, const model::Manifest& manifest) {
  const fs::path cases = recorded_cases_path(crate_dir);
  require_built_library(powershell_built_library_path(crate_dir, manifest), crate_dir / "ps",
                        crate_dir);
  const fs::path output = driver_output_file(crate_dir, "diff");
  run_pwsh_driver(crate_dir, manifest, "diff", cases, output, 0, PwshSide::Rust);
  return check_driver_verdict(crate_dir, output, "PowerShell driver (diff)");
}

// The sides run one after the other because they share driver.ps1 and targets.json. Both get the
// same cases and min_ms, which keeps the rows comparable, and each has its own output file.
std::vector<BenchRow> bench_pwsh(const fs::path& crate_dir, const model::Manifest& manifest,
                                 std::uint64_t min_ms) {
  const fs::path cases = recorded_cases_path(crate_dir);
  require_built_library(powershell_built_library_path(crate_dir, manifest), crate_dir / "ps",
                        crate_dir);
  const fs::path work_dir = work_dir_of(crate_dir);
  const json::Value original = bench_side(work_dir / "bench-original.json", crate_dir, manifest,
                                          cases, min_ms, PwshSide::Original);
  const json::Value rust =
      bench_side(work_dir / "bench-rust.json", crate_dir, manifest, cases, min_ms, PwshSide::Rust);
  return bench_rows_from_sides(manifest, original, rust);
}

}  // namespace zelvane::harness
