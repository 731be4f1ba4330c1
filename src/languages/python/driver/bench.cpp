/*
 * Times a Python unit's original code against its built extension module by running the Python
 * driver in bench mode. Inputs are checked first, then the driver, a name-to-file map and an
 * output path are prepared, and the harness runs the command. The results come back through the
 * output file, which is read before the guards remove the work files.
 */
#include "languages/python/driver/bench.h"

#include <fmt/format.h>

#include <system_error>

#include "base/error.h"
#include "harness/bench.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "harness/dropped.h"
#include "json/write.h"
#include "languages/python/driver/diff.h"
#include "languages/python/driver/driver.h"
#include "paths/atomic_write.h"
#include "paths/crate_layout.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

}  // namespace

// Functions and classes share one map, so a class with an export's name replaces the export's file
// but keeps its place.
std::string bench_modules_map(const model::Manifest& manifest) {
  json::Object map;
  for (const model::ExportedFn& fn : manifest.exports)
    map.insert_or_assign(fn.name, (manifest.root / fn.file).string());
  for (const model::ExportedClass& cls : manifest.classes)
    map.insert_or_assign(cls.name, (manifest.root / cls.file).string());
  return json::to_string(json::Value(std::move(map)));
}

std::vector<BenchRow> bench_python(const fs::path& crate_dir, const model::Manifest& manifest,
                                   std::uint64_t min_ms) {
  const fs::path cases = paths::CrateLayout(crate_dir).cases();
  // The `error_code` overload does not throw: a path that cannot be examined counts as missing and
  // gets the same message.
  std::error_code ec;
  if (!fs::exists(cases, ec))
    bail("no {} in {} (run `zelvane record` first)", paths::CrateLayout::kCasesFile,
         display_path(crate_dir));
  const fs::path built = python_built_module_path(crate_dir, manifest);
  if (!fs::exists(built, ec)) require_built_library(std::nullopt, built.parent_path(), crate_dir);
  const fs::path driver = write_python_driver(crate_dir);

  // The guard exists before the file is written, so a failed write or a later throw still cleans
  // up.
  const RemoveOnExit modules{unique_work_file(crate_dir, "bench-modules", "json")};
  paths::write_file_atomically(modules.path, bench_modules_map(manifest));
  const RemoveOnExit out{driver_output_file(crate_dir, "bench")};

  const auto [python_folder, module_name] = python_module_location(crate_dir, manifest);
  process::Command command(python_command());
  // These arguments are positional, and their order is a contract with driver.py: mode, cases,
  // output, module folder, module name, map, minimum time.
  command.arg(driver).arg("bench").arg(cases).arg(out.path).arg(python_folder);
  command.arg(module_name).arg(modules.path).arg(std::to_string(min_ms));
  // Without this, an enabled unit could send its original functions to the port, and the bench
  // would compare Rust with Rust.
  force_original_mode(command, manifest);
  // A fixed hash seed gives strings the same hashes in each run, so set order, and the work that
  // depends on it, does not vary.
  command.set_env("PYTHONHASHSEED", "0");
  command.set_env("PYTHONDONTWRITEBYTECODE", "1");
  // The bench times real calls: no pinned clock or random numbers.
  command.remove_env("ZELVANE_NOW_MS");
  command.remove_env("ZELVANE_SEED");
  const RemoveOnExit announced{unique_work_file(crate_dir, "bench-cases", "txt")};
  BenchCount count;
  std::vector<std::size_t> left_out;
  // The command is moved in here, so all its arguments and environment must be set before this
  // point. The case limit follows from `min_ms`.
  run_bench_leaving_out({.command = std::move(command),
                         .program = "python",
                         .failure = "python",
                         .announced = announced.path,
                         .cases = cases,
                         .case_limit = bench_case_limit(min_ms)},
                        count, left_out);
  // The rows are read while `out` is alive; its guard deletes the file only once the return value
  // is built.
  return read_bench_rows(out.path);
}

}  // namespace zelvane::harness
