#include "languages/java/driver/run.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <system_error>

#include "base/error.h"
#include "harness/bench.h"
#include "harness/case_runner.h"
#include "harness/common/utilities.h"
#include "harness/drivers/shared_steps.h"
#include "harness/watched_diff.h"
#include "json/read.h"
#include "json/write.h"
#include "languages/java/driver/build.h"
#include "languages/java/driver/coverage.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"

namespace zelvane::harness {

namespace fs = std::filesystem;

namespace {

fs::path require_cases(const fs::path& crate_dir) {
  const fs::path cases = paths::CrateLayout(crate_dir).cases();
  std::error_code ec;
  if (!fs::exists(cases, ec))
    bail("no {} in {} (run `zelvane record` first)", paths::CrateLayout::kCasesFile,
         display_path(crate_dir));
  return cases;
}

}  // namespace

DriverSummary jvm_driver_diff(const fs::path& crate_dir, const model::Manifest& manifest) {
  const fs::path cases = require_cases(crate_dir);
  const FileLock lock = lock_driver_dir(crate_dir);
  // A case that loops or ends the JVM fails on its own, and the cases after it run in a fresh JVM.
  const ListedScratchDir scratch("unit");
  return run_watched_diff(
      crate_dir,
      manifest.language == Language::Kotlin ? "Kotlin driver (diff)" : "Java driver (diff)",
      [&](const fs::path& output) {
        process::Command command =
            jvm_driver_command(crate_dir, manifest, "diff", cases, output, 0, JvmSide::Rust);
        command.cwd = scratch.path();
        return command;
      });
}

std::vector<BenchRow> bench_jvm(const fs::path& crate_dir, const model::Manifest& manifest,
                                std::uint64_t min_ms) {
  const fs::path cases = require_cases(crate_dir);
  const FileLock lock = lock_driver_dir(crate_dir);
  return bench_sides_in_turn(crate_dir, manifest, cases, min_ms, "java", "java driver (bench)",
                             [&](bool rust, const fs::path& output) {
                               return jvm_driver_command(crate_dir, manifest, "bench", cases,
                                                         output, min_ms,
                                                         rust ? JvmSide::Rust : JvmSide::Original);
                             });
}

namespace {

// The command of a record run of the driver on the original.
BuildDriverCommand jvm_record_command(const fs::path& crate_dir, const model::Manifest& manifest) {
  return [&crate_dir, &manifest](std::string_view mode, const fs::path& inputs_file,
                                 const fs::path& output_file) {
    return jvm_driver_command(crate_dir, manifest, mode, inputs_file, output_file, 0,
                              JvmSide::Original);
  };
}

// `command` for a guided run: the driver is given the probes of the unreached lines, and told
// whether to stop once it met them all. With none of them measured the run is a plain one.
BuildDriverCommand guided_command(BuildDriverCommand command, const fs::path& crate_dir,
                                  const model::Manifest& manifest, const RecordRequest& guide) {
  return [command = std::move(command), &crate_dir, &manifest, &guide](
             std::string_view mode, const fs::path& inputs_file, const fs::path& output_file) {
    // Built first, so that the probes are those of the measured copies it runs.
    process::Command built = command(mode, inputs_file, output_file);
    if (const std::optional<fs::path> probes =
            write_jvm_unreached_probes(crate_dir, manifest, *guide.unreached)) {
      built.set_env("ZELVANE_UNREACHED_PROBES", *probes);
      if (guide.stop_once_reached) built.set_env("ZELVANE_STOP_WHEN_REACHED", "1");
    }
    return built;
  };
}

}  // namespace

std::shared_ptr<EarlyDriver> start_jvm_record_early(const fs::path& crate_dir,
                                                    const model::Manifest& manifest) {
  try {
    const fs::path work = work_dir_of(crate_dir);
    with_file_context(FileAction::Creating, work, [&] { fs::create_directories(work); });
    FileLock lock = lock_driver_dir(crate_dir);
    // A build that fails is not tried again by the record: it reports this failure.
    std::exception_ptr failure;
    const BuildDriverCommand record_command = jvm_record_command(crate_dir, manifest);
    std::shared_ptr<EarlyDriver> early = start_driver_early(
        work, [&](std::string_view mode, const fs::path& inputs_file, const fs::path& output_file) {
          try {
            reset_jvm_coverage_hits(crate_dir);
            return record_command(mode, inputs_file, output_file);
          } catch (const Error&) {
            failure = std::current_exception();
            throw;
          }
        });
    if (early) {
      // The inputs file of its run is written from the inputs as the record holds them.
      early->keeps_batch = false;
      early->feed_omits = kJvmBatchOmits;
      early->lock.emplace(std::move(lock));
    } else if (failure) {
      early = std::make_shared<EarlyDriver>();
      early->start_error = failure;
    }
    return early;
  } catch (const Error&) {
    return nullptr;
  }
}

fs::path record_jvm(const fs::path& crate_dir, const model::Manifest& manifest,
                    const CaseList& inputs, const std::optional<fs::path>& sandbox,
                    std::shared_ptr<EarlyDriver> early, std::string* recorded_out,
                    const RecordRequest* guide) {
  if (guide && !guide->unreached) guide = nullptr;
  if (early && early->start_error) std::rethrow_exception(early->start_error);
  const fs::path work = work_dir_of(crate_dir);
  with_file_context(FileAction::Creating, work, [&] { fs::create_directories(work); });
  // A driver started early holds the lock since its build: the record keeps it to its end.
  std::optional<FileLock> lock;
  if (early && early->lock) {
    lock.emplace(std::move(*early->lock));
    early->lock.reset();
  } else {
    lock.emplace(lock_driver_dir(crate_dir));
    // A guided run's probes add to those of the recording it follows.
    if (!guide) reset_jvm_coverage_hits(crate_dir);
  }
  BuildDriverCommand command = jvm_record_command(crate_dir, manifest);
  if (guide) command = guided_command(std::move(command), crate_dir, manifest, *guide);
  if (manifest.language == Language::Kotlin)
    run_cases_kotlin(inputs, work, paths::CrateLayout(crate_dir).cases(), sandbox, command);
  else
    run_cases_java(inputs, work, paths::CrateLayout(crate_dir).cases(), sandbox, command,
                   std::move(early), recorded_out);
  write_jvm_line_report(crate_dir, manifest);
  return paths::CrateLayout(crate_dir).cases();
}

namespace {

// Every class file of the folder and the original's jar, when there is one.
std::vector<fs::path> driver_files(const JvmClasses& classes) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(classes.folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".class")
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  if (classes.jar) files.push_back(*classes.jar);
  return files;
}

}  // namespace

DeviceDriver jvm_device_driver(const fs::path& crate_dir, const model::Manifest& manifest,
                               DeviceSide side) {
  const JvmClasses classes = build_jvm_driver(
      crate_dir, manifest, side == DeviceSide::Original ? JvmSide::Original : JvmSide::Rust);
  return {.files = driver_files(classes), .targets = json::to_string(jvm_driver_targets(manifest))};
}

}  // namespace zelvane::harness
