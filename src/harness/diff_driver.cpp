/*
 * Replays a crate's recorded cases against its port by handing the request to a language driver,
 * and turns the driver's summary into a diff outcome. A given JS module goes straight to the
 * language's driver row; without one, the library's age is checked first and the dispatch picks
 * the driver. The age check finds the library by binding kind, gathers the sources of the crate
 * and its path dependencies, and compares modification times. The small lookups report a failure
 * as none or false, so a file that is not there does not end the check.
 */
#include "harness/diff_driver.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/error.h"
#include "bridge/manifest.h"
#include "codegen/common/naming.h"
#include "harness/case_runner.h"
#include "harness/common/utilities.h"
#include "harness/dispatch.h"
#include "harness/driver_row.h"
#include "harness/pyo3_module.h"
#include "harness/record_driver.h"
#include "harness/watched_diff.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "process/process.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// The error_code overload keeps a failed lookup from throwing: a path that cannot be examined
// counts as absent.
std::optional<fs::path> existing(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(path, ec)) return path;
  return std::nullopt;
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// A file's modification time; none when it cannot be read.
std::optional<struct timespec> modified_at(const fs::path& path) {
  // stat follows symbolic links, so a linked file is judged by the time of its target.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_mtim;
}

// Strictly later, so equal times give false. Seconds decide first: {5 s, 1 ns} is later than {5 s,
// 0 ns}, but {4 s, 999 ns} is not.
bool later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// A crate with no library found passes here; this step refuses an old library, not a missing one.
void refuse_stale_library(const fs::path& crate_dir, const model::Manifest& manifest) {
  std::optional<fs::path> library = built_library_of(crate_dir, manifest);
  if (library && built_library_is_stale(crate_dir, *library))
    bail(
        "{} is older than the crate's sources, so diff would test the previous port; run "
        "`zelvane build {}` first",
        display_path(*library), shell_quote_path(crate_dir));
}

}  // namespace

// Takes the summary by value so that its two lists can be moved out; outcome fields not set here
// keep their defaults.
model::DiffOutcome outcome_of_summary(DriverSummary summary) {
  model::DiffOutcome outcome;
  outcome.total = summary.total;
  outcome.passed = summary.passed;
  outcome.failed = summary.failed;
  outcome.missing = std::move(summary.missing);
  outcome.mismatches = std::move(summary.mismatches);
  outcome.untyped_errors = summary.untyped_errors;
  outcome.legacy_cases = summary.legacy_cases;
  outcome.not_rerun = summary.not_rerun;
  return outcome;
}

model::DiffOutcome diff_command_driver(const DiffRequest& request) {
  if (request.crate_dir.empty()) bail("cannot make an empty path absolute");
  const fs::path crate_dir = fs::absolute(request.crate_dir);
  const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  // The module stands in for the built library, so this way skips the staleness check.
  if (request.module) {
    if (manifest.language != Language::Ts)
      bail("--module is for TS/JS crates, and this crate is {}", display_name(manifest.language));
    return outcome_of_summary(*driver_row(manifest.language).diff(request, crate_dir, manifest));
  }
  // Must come before the driver runs, or an outdated library would be compared and its results
  // taken for those of the current sources.
  refuse_stale_library(crate_dir, manifest);
  return outcome_of_summary(*language_driver_diff(request, crate_dir, manifest));
}

std::optional<fs::path> built_library_of(const fs::path& crate_dir,
                                         const model::Manifest& manifest) {
  const std::string stem = codegen::crate_ident(manifest);
  // Turns the lookup's Error into none, since callers of this function expect an answer, not a
  // refusal.
  const auto release = [&]() -> std::optional<fs::path> {
    try {
      return release_library_path(crate_dir, manifest);
    } catch (const Error&) {
      return std::nullopt;
    }
  };
  switch (manifest.kind) {
    case model::BindingKind::Napi:
      return existing(crate_dir / (stem + ".node"));
    case model::BindingKind::Wasm:
      // The compiled module is preferred and the script is the fallback: for the stem `m`,
      // `pkg/m_bg.wasm` and then `pkg/m.js`.
      if (auto wasm = existing(crate_dir / "pkg" / (stem + "_bg.wasm"))) return wasm;
      return existing(crate_dir / "pkg" / (stem + ".js"));
    case model::BindingKind::Pyo3:
      return existing(python_built_module_path(crate_dir, manifest));
    case model::BindingKind::CAbi:
      return release();
    case model::BindingKind::Ffi:
      break;
  }
  return ffi_built_library(crate_dir, manifest);
}

void check_built_library(const fs::path& crate_dir, const model::Manifest& manifest) {
  const std::string stem = codegen::crate_ident(manifest);
  switch (manifest.kind) {
    case model::BindingKind::Napi:
      require_built_library(existing(crate_dir / (stem + ".node")), crate_dir, crate_dir);
      return;
    case model::BindingKind::Wasm: {
      const fs::path pkg = crate_dir / "pkg";
      // Asks for the script alone, where built_library_of would also accept the `_bg.wasm` file.
      require_built_library(is_folder(pkg) ? existing(pkg / (stem + ".js")) : std::nullopt, pkg,
                            crate_dir);
      return;
    }
    case model::BindingKind::Pyo3: {
      const fs::path module = python_built_module_path(crate_dir, manifest);
      require_built_library(existing(module), module.parent_path(), crate_dir);
      return;
    }
    case model::BindingKind::CAbi:
      // Called for the error it throws; the path itself is not needed.
      release_library_path(crate_dir, manifest);
      return;
    case model::BindingKind::Ffi:
      if (manifest.language == Language::Go) release_library_path(crate_dir, manifest);
      return;
  }
}

bool built_library_is_stale(const fs::path& crate_dir, const fs::path& library) {
  const std::optional<struct timespec> built = modified_at(library);
  if (!built) return false;
  std::set<fs::path> visited;
  std::vector<fs::path> files;
  crate_source_files(crate_dir, visited, files);
  // Files that cannot be read are skipped, which matters because the walk lists Cargo.lock and
  // build.rs without looking whether they exist. A source with exactly the library's time does not
  // make it stale.
  return std::any_of(files.begin(), files.end(), [&](const fs::path& file) {
    const std::optional<struct timespec> changed = modified_at(file);
    return changed && later(*changed, *built);
  });
}

void crate_source_files(const fs::path& folder, std::set<fs::path>& visited,
                        std::vector<fs::path>& files) {
  // Path dependencies are walked depth first without recursion: a chain of crates cannot
  // exhaust the stack.
  std::vector<fs::path> pending{folder};
  while (!pending.empty()) {
    fs::path dir = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::path canonical = fs::canonical(dir, ec);
    if (ec) canonical = dir;
    // The canonical path is the key, so `a/../b` and `b` count as one folder and two crates that
    // name each other end the walk. Folders already in the caller's set are skipped too.
    if (!visited.insert(canonical).second) continue;
    files.push_back(canonical / "Cargo.toml");
    files.push_back(canonical / "Cargo.lock");
    files.push_back(canonical / "build.rs");
    for (fs::path& file : list_files_recursive(canonical / "src")) {
      // Compared exactly, so `UPPER.RS` is left out.
      if (file.extension().native() == ".rs") files.push_back(std::move(file));
    }
    const std::optional<std::string> manifest = paths::read_text_file(canonical / "Cargo.toml");
    if (!manifest) continue;
    std::vector<fs::path> dependencies;
    for (const Captures& match : cargo_path_dependency_pattern().captures_all(*manifest)) {
      // A relative path is taken from the crate's own folder, while an absolute one replaces that
      // folder in the join.
      const fs::path dependency = canonical / fs::path(std::string(match.text(1)));
      std::error_code file_ec;
      if (fs::is_regular_file(dependency / "Cargo.toml", file_ec))
        dependencies.push_back(dependency);
    }
    // Pushed in reverse because the stack is popped from the back: for b and c named in that
    // order, b is walked first, along with its own dependencies, before c.
    pending.insert(pending.end(), dependencies.rbegin(), dependencies.rend());
  }
}

}  // namespace zelvane::harness
