// Python's row of the driver table.
#include <cstdlib>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "harness/driver_row.h"
#include "harness/drivers/from_tests.h"
#include "harness/record_driver.h"
#include "json/value.h"
#include "json/write.h"
#include "languages/python/driver/bench.h"
#include "languages/python/driver/capture_shim.h"
#include "languages/python/driver/diff.h"
#include "languages/python/driver/driver.h"
#include "languages/python/driver/imports.h"
#include "languages/python/driver/record.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"

namespace zelvane::languages::python {
namespace {

namespace fs = std::filesystem;
using namespace harness;

fs::path record(const RecordRequest& request, const model::Manifest&,
                std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox) {
  // The manifest parameter stays unnamed because `record_python` reads the manifest from the crate
  // folder itself. A set `unreached` is what turns the run into a guided one.
  return record_python(request.crate_dir, inputs, sandbox, run_python_cases, request.unreached);
}

std::optional<DriverSummary> diff(const DiffRequest& request, const fs::path& crate_dir,
                                  const model::Manifest& manifest) {
  // Either side can switch the key order off; a request cannot switch it back on for a unit whose
  // manifest ignores it.
  return python_driver_diff(crate_dir, manifest,
                            request.ignore_key_order || manifest.ignore_key_order);
}

std::vector<BenchRow> bench(const BenchRun& run, const model::Manifest& manifest) {
  return bench_python(run.crate_dir, manifest, run.min_ms);
}

/// Joins `first` and the entries of `inherited` (a `:`-separated list) into one path list.
std::string python_path_list(const fs::path& first, const char* inherited) {
  std::string list = first.native();
  // A folder such as `/tmp/a:b` would be read as the two entries `/tmp/a` and `b`, and there is no
  // way to escape the separator, so it is refused.
  if (list.find(':') != std::string::npos) bail("path segment contains separator `:`");
  // An unset or empty list adds no separator, which would otherwise leave an empty entry at the
  // end.
  if (inherited != nullptr && *inherited != '\0') {
    list += ':';
    list += inherited;
  }
  return list;
}

/// ZELVANE_CAPTURE_FUNCS: each unit source's canonical path text to the export names it defines.
std::string capture_funcs_json(const model::Manifest& manifest) {
  std::map<std::string, std::vector<std::string>> funcs;
  // Several exports of one file share an entry: `f` and `h` of `pkg/b.py` give one key with the
  // list `f`, `h`, in the manifest's order.
  for (const model::ExportedFn& fn : manifest.exports)
    funcs[paths::canonical_path(manifest.root / fn.file).native()].push_back(fn.name);
  json::Object object;
  for (const auto& [file, names] : funcs) {
    json::Array list;
    for (const std::string& name : names)
      list.emplace_back(name);
    object.insert_or_assign(file, json::Value(std::move(list)));
  }
  return json::to_string(json::Value(std::move(object)));
}

process::ExitStatus capture_tests(TestSuiteRun& run) {
  // Set before the folder is created, so the run already names it if one of the next steps throws.
  run.hook_made = run.hook_dir;
  std::error_code ec;
  fs::create_directories(run.hook_dir, ec);
  if (ec) throw Error::from_code(ec);
  // Python's start-up imports a module called `sitecustomize` when it finds one on its path, so
  // the shim is loaded before the tests without changing their command.
  paths::write_file_atomically(run.hook_dir / "sitecustomize.py", python_capture_shim());
  run.command.set_env("ZELVANE_CAPTURE_FUNCS", capture_funcs_json(run.manifest));
  const std::optional<std::string> inherited = run.command.child_env("PYTHONPATH");
  // The hook folder goes first, ahead of another `sitecustomize.py` in the inherited entries. It
  // is made absolute because a relative entry would depend on the folder the tests run in.
  run.command.set_env("PYTHONPATH", python_path_list(fs::absolute(run.hook_dir),
                                                     inherited ? inherited->c_str() : nullptr));
  // Keeps the test run from writing `__pycache__` files beside the sources it imports.
  run.command.set_env("PYTHONDONTWRITEBYTECODE", "1");
  return run_test_command(run.command, run.words);
}

// The gate reads the local modules the sources import as well: a file unit often takes its
// tables and constants from a sibling module (`from ._names import TABLE`).
std::vector<fs::path> checked_sources(const model::Manifest& manifest,
                                      std::vector<fs::path> files) {
  return python_source_closure(manifest, files);
}

// Its originals run on whichever of `python3` and `python` answers.
std::string toolchain(Language) {
  return python_command();
}

}  // namespace

// The table's entry for Python. Designated initializers must keep the order in which `DriverRow`
// declares its members, so a new entry goes at its declared place.
const harness::DriverRow kDriverRow = {
    .record = record,
    .record_taking = record_as_given<record>,
    .start_early = no_early_start,
    .early_feed = no_early_feed,
    .diff = diff,
    .build = cargo_build,
    .built_library = release_library,
    .bench = bench,
    .source_closure = python_source_closure,
    .checked_sources = checked_sources,
    .capture_tests = capture_tests,
    .toolchain = toolchain,
    .drives_every_binding = true,
    .case_lists = false,
    .byte_strings = false,
    .byte_string_values = std::span<const std::string_view>(),
    .lone_surrogates = true,
    .coverage = CoverageSource::LineReports,
    .unmeasured_coverage = coverage_lost,
    .device_driver = std::nullopt,
    .guided = true,
    .guided_budget = 0,
};

}  // namespace zelvane::languages::python
