/*
 * Records a Python unit by preparing files in the crate's work folder, handing them to a runner
 * and moving the result into place. `record_python` writes the driver and the source list, fills a
 * `PythonRecordSetup` and calls the runner it was given; `run_python_cases` is a runner that
 * passes that setup on to `run_cases_python`. The lines are recorded under a work name first, so
 * `cases.jsonl` is replaced only after a run has returned without an error.
 */
#include "languages/python/driver/record.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "bridge/manifest.h"
#include "harness/case_runner.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "json/write.h"
#include "paths/atomic_write.h"
#include "paths/crate_folder.h"
#include "paths/crate_layout.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// Numbers the source lists of this process; with the process id also in the name, neither two
// calls here nor two processes running at once pick the same file.
std::atomic<std::uint64_t> g_sources_files{0};

}  // namespace

fs::path write_unit_sources_json(const fs::path& crate_dir, const model::Manifest& manifest,
                                 std::string_view stem) {
  std::vector<std::string> files;
  for (const model::ExportedFn& fn : manifest.exports)
    files.push_back(fn.file);
  for (const model::ExportedClass& cls : manifest.classes)
    files.push_back(cls.file);
  // `std::unique` drops only neighbouring duplicates, so the sort has to come first: b, a, b, c, a
  // becomes a, a, b, b, c and then a, b, c.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  json::Array list;
  list.reserve(files.size());
  for (const std::string& file : files)
    list.emplace_back((manifest.root / file).string());

  const fs::path work_dir = work_dir_of(crate_dir);
  with_file_context(FileAction::Creating, work_dir, [&] { fs::create_directories(work_dir); });
  const fs::path path =
      work_dir / fmt::format("{}-{}-{}.json", stem, ::getpid(), g_sources_files.fetch_add(1));
  paths::write_file_atomically(path, json::to_string(json::Value(std::move(list))));
  return path;
}

fs::path record_python(const fs::path& crate_dir, std::span<const json::Value> inputs,
                       const std::optional<fs::path>& sandbox, const RunPythonCases& run_cases,
                       const std::optional<fs::path>& unreached) {
  PythonRecordSetup setup;
  setup.crate_dir = crate_dir;
  setup.driver = write_python_driver(crate_dir);
  const fs::path work_dir = work_dir_of(crate_dir);
  const fs::path cases = paths::CrateLayout(crate_dir).cases();
  const fs::path recording = work_dir / "recording.jsonl";
  setup.coverage.folder = work_dir / "coverage";
  const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  // Must stay alive until both possible runs below are over, since the setup hands them this file
  // by its path alone.
  const RemoveOnExit sources{write_unit_sources_json(crate_dir, manifest, "coverage-sources")};
  setup.coverage.sources_file = sources.path;
  if (unreached) setup.coverage.unreached = *unreached;
  // python3 is taken as it comes: asking it first whether it works costs a start of the
  // interpreter (a long one behind a version manager's shim). Only a run that fails asks, and
  // runs again with python when python3 does not work.
  setup.interpreter = "python3";
  try {
    run_cases(inputs, work_dir, recording, sandbox, setup);
  } catch (const Error&) {
    // When python3 does answer, the failure belongs to the run itself and goes to the caller
    // unchanged.
    if (python_command() == "python3") throw;
    setup.interpreter = "python";
    run_cases(inputs, work_dir, recording, sandbox, setup);
  }
  // Taken from the work folder held open, never through a link put in its place.
  const paths::CrateFolder work(crate_dir, paths::CrateLayout::kWorkDir);
  with_context(
      [&] {
        // Only the file name is given, since it is looked up in the folder behind `work.fd()`,
        // while `cases` is resolved as an ordinary path. The rename replaces an old `cases.jsonl`
        // in one step, so a reader finds either the old recording or the new one.
        if (::renameat(work.fd(), recording.filename().c_str(), AT_FDCWD, cases.c_str()) != 0)
          throw Error::last_os_error();
      },
      [&] { return fmt::format("publishing {}", display_path(cases)); });
  return cases;
}

void run_python_cases(std::span<const json::Value> inputs, const fs::path& work_dir,
                      const fs::path& out_path, const std::optional<fs::path>& sandbox,
                      const PythonRecordSetup& setup) {
  run_cases_python(inputs, work_dir, out_path, sandbox,
                   PythonRecordDriver{.interpreter = setup.interpreter,
                                      .script = setup.driver,
                                      .coverage = setup.coverage.folder.string(),
                                      .coverage_files = setup.coverage.sources_file.string(),
                                      .crate_dir = setup.crate_dir,
                                      .unreached = setup.coverage.unreached.string()});
}

}  // namespace zelvane::harness
