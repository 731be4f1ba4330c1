/*
 * Turns the package command's options into a plan of files and, unless it is a dry run, a package
 * on disk. Front doors are handed to lay_out_cli_npm_packages early; other crates go through their
 * manifest, option checks and the napi, wasm or PyO3 layout, which fill one shared plan. Writing
 * starts only after the whole plan exists, so a refusal while planning leaves the output folder
 * untouched. Notes gather in the Outcome in the order they arise, and package_command prints it as
 * JSON or text.
 */
#include "packaging/package_command.h"

#include <fmt/format.h>

#include "base/console.h"
#include "base/error.h"
#include "bridge/manifest.h"
#include "gate/ported_check.h"
#include "json/print.h"
#include "packaging/cli_package.h"
#include "packaging/napi_package.h"
#include "packaging/package_names.h"
#include "packaging/package_smoke.h"
#include "packaging/package_workflow.h"
#include "packaging/pyo3_package.h"
#include "packaging/wasm_package.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "process/shell_words.h"

namespace zelvane::packaging {
namespace fs = std::filesystem;

namespace {

// Only joins the path to the current folder; `..` and symbolic links are left as given.
fs::path absolute_from_here(const fs::path& path) {
  if (path.empty()) throw Error("cannot make an empty path absolute");
  return path.is_absolute() ? path : fs::current_path() / path;
}

// A missing state file, a missing schema or any other schema string makes the crate count as an
// ordinary unit crate.
bool is_front_door_crate(const fs::path& crate_dir) {
  const std::optional<json::Value> state =
      paths::read_json_file(paths::CrateLayout(crate_dir).manifest());
  if (!state) return false;
  const json::Value* schema = state->find("schema");
  return schema != nullptr && schema->is_string() && schema->as_string() == "zelvane/front-door@1";
}

std::string_view kind_display(model::BindingKind kind) {
  switch (kind) {
    case model::BindingKind::Napi:
      return "napi";
    case model::BindingKind::Wasm:
      return "wasm";
    // Stands for PyO3 only because lay_out_package refuses CAbi and Ffi before it asks for a name.
    // A newly added binding kind would also be shown as PyO3 until it gets its own case.
    default:
      return "PyO3";
  }
}

}  // namespace

Outcome lay_out_package(const cli::Package& options) {
  const fs::path crate_dir = absolute_from_here(options.crate_dir);
  // Checked before the routes split, so a bad --version is refused for front doors too.
  if (options.version && !check_package_version(*options.version)) {
    bail("`{}` is not a valid package version (MAJOR.MINOR.PATCH, e.g. 1.2.0); pass --version",
         *options.version);
  }
  // Has to precede the option checks below, which refuse --bin and --original, the options meant
  // for front doors.
  if (is_front_door_crate(crate_dir)) {
    return lay_out_cli_npm_packages(crate_dir, options);
  }
  const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  if (manifest.kind == model::BindingKind::CAbi || manifest.kind == model::BindingKind::Ffi) {
    bail("package covers napi-rs, wasm-bindgen and PyO3 crates; this one is a {} crate ({})",
         display_name(manifest.language),
         manifest.kind == model::BindingKind::CAbi ? "C ABI" : "JSON dispatcher");
  }
  const std::string_view shown = kind_display(manifest.kind);
  // Tested before the single options so that one message names both; otherwise dropping --bin
  // would only lead to a second refusal for --original.
  if (!options.bin.empty() && options.original) {
    bail("--bin and --original are for CLI front doors (`rust/app`); this is a {} crate", shown);
  }
  if (!options.bin.empty()) {
    bail("--bin is for CLI front doors (`rust/app`); this is a {} crate", shown);
  }
  if (options.original) {
    bail("--original is for CLI front doors (`rust/app`); this is a {} crate", shown);
  }
  if (options.fallback && manifest.kind != model::BindingKind::Napi) {
    bail("--fallback is for napi crates; this is a {} crate", shown);
  }
  // The check also runs for a dry run but does not stop it, so the plan for an unfinished port can
  // still be viewed.
  const gate::Check ported = gate::check_ported(crate_dir);
  if (!ported.passed && !options.dry_run) {
    bail("{} is not a port yet: {}. Port it, check it with `zelvane diff {}`, then package again",
         display_path(crate_dir), ported.detail, process::quote_path_for_shell(crate_dir));
  }
  const fs::path out = options.out ? absolute_from_here(*options.out) : crate_dir / "package";

  Outcome outcome;
  outcome.name = options.name ? *options.name : manifest.crate_name;
  // An explicit version wins, then the original package's version. The crate's own version is the
  // last resort, and that call receives the notes list to add to.
  if (options.version) {
    outcome.version = *options.version;
  } else if (auto found = original_package_version(manifest)) {
    outcome.version = *found;
  } else {
    outcome.version = crate_version_fallback(crate_dir, outcome.notes);
  }
  outcome.out = out;
  outcome.dry_run = options.dry_run;

  std::vector<PackageFile> plan;
  if (manifest.kind == model::BindingKind::Napi) {
    outcome.kind = PackageKind::Napi;
    check_npm_package_name(outcome.name);
    // Joins the package name and platform key: `tool` with key `linux-x64-gnu` gives
    // `tool-linux-x64-gnu`.
    for (const NpmPlatform& row : npm_platforms()) {
      outcome.platforms.push_back(fmt::format("{}-{}", outcome.name, row.key));
    }
    lay_out_napi_package(crate_dir, manifest, outcome.name, outcome.version, options.fallback, out,
                         plan, outcome.notes);
    Workflow workflow =
        napi_npm_workflow(outcome.name, outcome.version, manifest.crate_name, crate_dir, out);
    plan.push_back(std::move(workflow.file));
    outcome.notes.push_back(std::move(workflow.note));
  } else if (manifest.kind == model::BindingKind::Wasm) {
    outcome.kind = PackageKind::Wasm;
    check_npm_package_name(outcome.name);
    lay_out_wasm_package(crate_dir, manifest, outcome.name, outcome.version, plan);
    outcome.notes.push_back(
        fmt::format("npm pack {} gives one tarball that runs on every platform.",
                    process::quote_path_for_shell(out)));
  } else if (manifest.kind == model::BindingKind::Pyo3) {
    outcome.kind = PackageKind::Pyo3;
    check_python_package_name(outcome.name);
    // Set before the layout, which dereferences it, as do the workflow and the note below.
    outcome.module = python_import_name(manifest);
    lay_out_pyo3_package(crate_dir, manifest, outcome.name, outcome.version, *outcome.module, out,
                         plan);
    outcome.notes.push_back(fmt::format(
        "pip install {} builds the wheel locally (maturin, from PyPI); `maturin build --release` "
        "in {} writes it to target/wheels. The wheel installs `import {}`.",
        process::quote_path_for_shell(out), display_path(out), *outcome.module));
    Workflow workflow = wheels_workflow(outcome.name, outcome.version, *outcome.module, out);
    plan.push_back(std::move(workflow.file));
    outcome.notes.push_back(std::move(workflow.note));
  }
  outcome.notes.push_back("Nothing was published.");
  // Filled before the dry-run return, so a dry run lists the same planned paths as a real one.
  for (const PackageFile& file : plan)
    outcome.files.push_back(file.path);
  if (options.dry_run) return outcome;

  // Concerns the default `package` folder inside the crate and must run before the first write. A
  // folder named with --out skips it.
  if (!options.out) refuse_links_out_of_crate(crate_dir, "package", plan);
  write_package_output(out, outcome.kind, outcome.name, outcome.version, plan);
  if (outcome.kind == PackageKind::Pyo3) {
    outcome.notes.push_back(
        "Not verified: the wheel was not built or run here, so the recorded cases were not "
        "replayed through it.");
  } else {
    // Needs the files on disk, so it follows the write; a wheel would first have to be built,
    // which is why PyO3 gets a note instead.
    outcome.notes.push_back(smoke_test_package(crate_dir, manifest, out));
  }
  return outcome;
}

std::string print_package_outcome(const Outcome& outcome) {
  std::string text =
      fmt::format("{} {} file{} for {}@{} in {}:\n", outcome.dry_run ? "Would write" : "Wrote",
                  outcome.files.size(), outcome.files.size() == 1 ? "" : "s", outcome.name,
                  outcome.version, display_path(outcome.out));
  for (const std::string& file : outcome.files)
    text += fmt::format("  {}\n", file);
  for (const std::string& note : outcome.notes)
    text += note + "\n";
  return text;
}

// Returns only 0: failures leave as exceptions before anything is printed.
int package_command(const cli::Package& options) {
  const Outcome outcome = lay_out_package(options);
  if (options.json) {
    print_json(outcome_json(outcome));
  } else {
    print_out(print_package_outcome(outcome));
  }
  return 0;
}

}  // namespace zelvane::packaging
