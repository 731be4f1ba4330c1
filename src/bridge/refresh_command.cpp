/*
 * Regenerates the code around an edited `src/port.rs` and reports what changed. The command goes
 * straight to `refresh_crate`, or through `refresh_manifest` when batches are given; that one
 * updates the manifest on disk and then calls `refresh_crate`, which reads it back and picks a
 * path by binding kind. Each path prepares its files in memory, merges or updates the existing
 * Cargo.toml, writes the list with one call and then runs the formatters. The manifest file is the
 * state shared between these steps, so new batches must be saved before the crate is refreshed.
 */
#include "bridge/refresh_command.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "base/console.h"
#include "base/error.h"
#include "base/names.h"
#include "base/text.h"
#include "bridge/binding_crate.h"
#include "bridge/binding_files.h"
#include "bridge/bridge_command.h"
#include "bridge/cargo_update.h"
#include "bridge/crate_files.h"
#include "bridge/dispatch.h"
#include "bridge/manifest.h"
#include "bridge/native_unit.h"
#include "codegen/common/batch_plan.h"
#include "codegen/common/js_support.h"
#include "codegen/common/port_scan.h"
#include "codegen/common/wire_codegen.h"
#include "codegen/common/wire_module.h"
#include "codegen/glue_row.h"
#include "json/write.h"
#include "paths/atomic_write.h"
#include "paths/guarded_read.h"
#include "process/shell_words.h"
#include "surface/type_mapping.h"

namespace zelvane::bridge {
namespace {

namespace fs = std::filesystem;

std::string read_crate_text(const fs::path& crate_dir, std::string_view relative) {
  return with_context(
      [&] {
        return paths::read_whole_regular_file(crate_dir / relative, paths::FinalLink::Follow);
      },
      [&] { return fmt::format("reading {}", relative); });
}

// A file system error counts as absent, since this form of `exists` returns false instead of
// throwing.
bool crate_has(const fs::path& crate_dir, std::string_view relative) {
  std::error_code ec;
  return fs::exists(crate_dir / relative, ec);
}

model::Refreshed refresh_ffi(const fs::path& crate_dir, const model::Manifest& manifest,
                             const std::string& port_text) {
  model::PortScan scan = codegen::scan_port_source(port_text);
  codegen::match_port_names(manifest, scan.functions);
  LanguageBindings bindings = write_language_bindings(manifest, scan);
  std::string cargo = read_crate_text(crate_dir, "Cargo.toml");
  // The user's Cargo.toml is merged with the template, not replaced by it. Batch dependencies go
  // in last, on top of the merged text.
  cargo =
      add_batch_dependencies(merge_cargo_template(cargo, native_cargo_toml(manifest)), manifest);
  paths::CrateFileList files = std::move(bindings.files);
  // Listed last, so a failure while writing an earlier file leaves the old Cargo.toml in place.
  files.push_back({"Cargo.toml", std::move(cargo)});
  paths::write_crate_file(crate_dir, files);
  run_rustfmt(crate_dir);
  run_gofmt(crate_dir);

  model::Refreshed refreshed;
  for (const model::PortFn& f : scan.functions)
    refreshed.functions.push_back(f.name);
  for (const paths::CrateFile& file : files)
    refreshed.files.push_back(file.path);
  // Runs after the new files are written and formatted, so an exception before this point leaves
  // the shadows alone. The result is what the command prints as removed.
  refreshed.removed = codegen::glue_row(manifest.language).stale_shadows(crate_dir, manifest, scan);
  return refreshed;
}

model::Refreshed refresh_c(const fs::path& crate_dir, const model::Manifest& manifest,
                           const std::string& port_text) {
  // The port text goes in unscanned here, which is why the function names reported below come from
  // the manifest and not from a `PortScan`.
  paths::CrateFileList files = c_lib_rs_source(manifest, port_text);
  std::string cargo = read_crate_text(crate_dir, "Cargo.toml");
  files.push_back({"Cargo.toml", merge_cargo_template(cargo, c_abi_cargo_toml(manifest))});
  paths::write_crate_file(crate_dir, files);
  run_rustfmt(crate_dir);

  model::Refreshed refreshed;
  for (const model::ExportedFn& f : manifest.exports)
    refreshed.functions.push_back(f.name);
  for (const paths::CrateFile& file : files)
    refreshed.files.push_back(file.path);
  return refreshed;
}

model::Refreshed refresh_binding(const fs::path& crate_dir, const model::Manifest& manifest,
                                 const std::string& port_text) {
  model::PortScan scan = codegen::scan_port_source(port_text);
  codegen::match_port_names(manifest, scan.functions);
  // Stops before a crate file is written. One function or one class is enough to go on.
  if (scan.functions.empty() && scan.classes.empty())
    bail("src/port.rs has no `pub fn` or ported class: nothing to bind");
  // `src/js.rs` stays in use once it exists: if the port stops needing JSON, `needs_json` is false
  // but `modules.js` is still true, so the file is written again and `src/lib.rs` is generated
  // with it. `src/utf16.rs` is only looked for, not written here.
  const bool needs_json = codegen::port_needs_json(scan);
  const model::CrateModules modules{.utf16 = crate_has(crate_dir, "src/utf16.rs"),
                                    .js = needs_json || crate_has(crate_dir, "src/js.rs")};

  // The library source and the package loader are both generated from this one list, which keeps
  // the two sides of a call in step. It also decides whether `src/wire.rs` is written; an empty
  // list leaves an existing one where it is.
  const std::vector<codegen::WireFunction> wire_functions =
      codegen::napi_export_signatures(manifest, scan.functions);

  paths::CrateFileList files;
  files.push_back({"src/lib.rs", lib_rs_source(manifest, scan, modules, wire_functions)});
  auto [loader_path, loader] = write_package_loader(manifest, scan, wire_functions);
  files.push_back({loader_path, std::move(loader)});
  if (modules.js) files.push_back({"src/js.rs", std::string(codegen::js_support_source())});
  if (!wire_functions.empty())
    files.push_back({"src/wire.rs", std::string(codegen::wire_support_module())});
  // Added only where it is missing, so a `build.rs` that is already there keeps its content.
  if (manifest.kind == model::BindingKind::Pyo3 && !crate_has(crate_dir, "build.rs"))
    files.push_back({"build.rs", std::string(dynamic_lookup_build_script())});
  if (needs_json) {
    for (paths::CrateFile& file : binding_crate_of(manifest).json_modules())
      files.push_back(std::move(file));
  }
  std::string cargo = read_crate_text(crate_dir, "Cargo.toml");
  // Gets `modules.js`, not `needs_json`, so the dependencies follow the same choice as
  // `src/lib.rs`.
  cargo = add_batch_dependencies(update_binding_cargo_toml(cargo, manifest.kind, scan, modules.js),
                                 manifest);
  files.push_back({"Cargo.toml", std::move(cargo)});
  paths::write_crate_file(crate_dir, files);
  run_rustfmt(crate_dir);

  model::Refreshed refreshed;
  for (const model::PortFn& f : scan.functions)
    refreshed.functions.push_back(f.name);
  // Classes share the list with functions and are told apart by a prefix: a class `Parser` is
  // reported as "class Parser".
  for (const model::PortClass& c : scan.classes)
    refreshed.functions.push_back(fmt::format("class {}", c.name));
  for (const paths::CrateFile& file : files)
    refreshed.files.push_back(file.path);
  return refreshed;
}

// Widens the type the manifest gives a parameter that the port now takes as any JSON value
// (`serde_json::Value`, or an `Option` of it for an optional one), so that `record` and the
// gate's held-out draws try every kind of value the original may get; true when any changed.
// A parameter typed for its language's own bindings (a native type) keeps its type.
bool widen_retyped_params(model::Manifest& manifest, std::string_view port_text) {
  model::PortScan scan = codegen::scan_port_source(port_text);
  // Comes before the lookup below, which pairs a port function with an export by equal name.
  codegen::match_port_names(manifest, scan.functions);
  const auto is_any = [](std::string_view ty) {
    const std::string bare = strip_whitespace(ty);
    return bare == "serde_json::Value" || bare == "Value";
  };
  bool changed = false;
  for (model::ExportedFn& fn : manifest.exports) {
    auto port = std::find_if(scan.functions.begin(), scan.functions.end(),
                             [&](const model::PortFn& p) { return p.name == fn.name; });
    // Parameters are paired by position, so an export that has no function in the port, or one
    // with a different number of parameters, is left as it is.
    if (port == scan.functions.end() || port->params.size() != fn.params.size()) continue;
    for (std::size_t i = 0; i < fn.params.size(); ++i) {
      model::Param& param = fn.params[i];
      if (param.native_type || param.rest) continue;
      const std::string ty = strip_whitespace(port->params[i].ty);
      const surface::RustType now = surface::param_rust_type(param);
      // Two cases count as widened: a plain JSON value, and an `Option` of one where the
      // manifest's type is also an `Option`. For "Option<Value>", 13 characters long, `substr(7,
      // 5)` drops "Option<" and ">" and leaves "Value". A type that is already Json does not
      // count, so it causes no manifest write by itself.
      const bool widened = (is_any(ty) && now.kind != surface::RustType::Kind::Json) ||
                           (ty.starts_with("Option<") && ty.ends_with(">") &&
                            is_any(std::string_view(ty).substr(7, ty.size() - 8)) &&
                            now.kind == surface::RustType::Kind::Option && now.inner &&
                            now.inner->kind != surface::RustType::Kind::Json);
      if (!widened) continue;
      param.ts_type = "unknown";
      changed = true;
    }
  }
  return changed;
}

}  // namespace

model::Refreshed refresh_crate(const fs::path& crate_dir) {
  model::Manifest manifest = read_unit_manifest(crate_dir);
  const std::string port_text = read_crate_text(crate_dir, "src/port.rs");
  // The widened types are saved to disk and also stay in `manifest`, so the bindings generated
  // below see them too. The kind is tested first, so the port of a C ABI crate is not scanned
  // here.
  if (manifest.kind != model::BindingKind::CAbi && widen_retyped_params(manifest, port_text)) {
    paths::write_file_atomically(crate_dir / kManifestFile, write_unit_manifest(manifest) + "\n");
  }
  switch (manifest.kind) {
    case model::BindingKind::Ffi:
      return refresh_ffi(crate_dir, manifest, port_text);
    case model::BindingKind::CAbi:
      return refresh_c(crate_dir, manifest, port_text);
    case model::BindingKind::Napi:
    case model::BindingKind::Wasm:
    case model::BindingKind::Pyo3:
      return refresh_binding(crate_dir, manifest, port_text);
  }
  // Reached only by a kind outside the enumerators; the report is then empty.
  return {};
}

model::Refreshed refresh_manifest(const fs::path& crate_dir,
                                  const std::vector<std::string>& batch_values) {
  const fs::path manifest_path = crate_dir / kManifestFile;
  // A missing or unreadable manifest gets the reader's wording, which says to bridge first.
  model::Manifest manifest = read_unit_manifest(crate_dir);
  // Keeps the file's exact text for the rollback. Writing the parsed manifest out again could give
  // different bytes.
  const std::string before = with_context(
      [&] { return paths::read_whole_regular_file(manifest_path, paths::FinalLink::Follow); },
      [&] { return display_path(manifest_path); });

  if (!batch_values.empty()) {
    if (std::optional<std::string> refusal = batch_refusal(manifest.language, manifest.kind))
      throw Error(*refusal);
    const std::vector<model::Batch> batches = parse_batch_args(batch_values);
    // Every binding's glue is planned from these checks; a batch the port cannot serve is
    // refused here, before the manifest or any crate file is written.
    model::PortScan scan = codegen::scan_port_source(read_crate_text(crate_dir, "src/port.rs"));
    codegen::match_port_names(manifest, scan.functions);
    const bool allow_json = codegen::glue_row(manifest.language).batch_json_items;
    // Checks the whole list before a batch is added. The plan itself is dropped; only the refusal
    // text, the string alternative of the result, matters here.
    for (const model::Batch& batch : batches) {
      const auto planned = codegen::plan_batch(batch, scan, allow_json);
      if (const std::string* refusal = std::get_if<std::string>(&planned))
        bail("`--batch {}:{}`: {}", batch.function, batch.param, *refusal);
    }
    // Skips a batch whose function and parameter are already listed. The search runs over the
    // growing list, so `--batch sum:items` given twice adds one entry, the second being found as
    // known.
    for (const model::Batch& batch : batches) {
      bool known =
          std::any_of(manifest.batches.begin(), manifest.batches.end(), [&](const model::Batch& b) {
            return b.function == batch.function && b.param == batch.param;
          });
      if (!known) manifest.batches.push_back(batch);
    }
  }

  // Must come before `refresh_crate`, which reads the manifest from disk and would otherwise not
  // see the new batches.
  paths::write_file_atomically(manifest_path, write_unit_manifest(manifest) + "\n");
  try {
    return refresh_crate(crate_dir);
  } catch (...) {
    // Puts back the manifest alone; crate files written before the failure stay regenerated. An
    // error while restoring is swallowed so that the `throw` below passes on the first error, the
    // one that explains the failure.
    try {
      paths::write_file_atomically(manifest_path, before);
    } catch (...) {
    }
    throw;
  }
}

int refresh_command(const cli::Refresh& options) {
  // Read only where it is there: a crate without one gets the manifest reader's wording.
  std::error_code no_port;
  // Taken before the refresh because formatting changes the file in place; comparing this copy
  // with the text read afterwards is how a reformatted port is noticed.
  const std::optional<std::string> port_before =
      fs::is_regular_file(options.crate_dir / "src/port.rs", no_port)
          ? std::optional(read_crate_text(options.crate_dir, "src/port.rs"))
          : std::nullopt;
  // Without batches the manifest is rewritten only if a parameter type was widened, and
  // `refresh_manifest`, with its rollback, is not involved.
  model::Refreshed refreshed = options.batch.empty()
                                   ? refresh_crate(options.crate_dir)
                                   : refresh_manifest(options.crate_dir, options.batch);
  // rustfmt runs over the whole crate: the user's own port.rs is said when it changed it.
  const bool port_reformatted = read_crate_text(options.crate_dir, "src/port.rs") != port_before;
  print_out(fmt::format("Regenerated {} for {}{}\n", join(refreshed.files, ", "),
                        join(refreshed.functions, ", "),
                        port_reformatted ? "; rustfmt reformatted src/port.rs" : ""));
  if (!refreshed.removed.empty())
    print_out(fmt::format(
        "Removed {}, written for the old signatures: run `zelvane shadow {}` to write {} again\n",
        join(refreshed.removed, ", "), process::quote_path_for_shell(options.crate_dir),
        refreshed.removed.size() == 1 ? "it" : "them"));
  // "functions" and "files" are always present, while "removed" is added only when something was
  // removed, so a reader of the report must take a missing key as none.
  json::Object report{
      {"functions", json::Array(refreshed.functions.begin(), refreshed.functions.end())},
      {"files", json::Array(refreshed.files.begin(), refreshed.files.end())},
  };
  if (!refreshed.removed.empty())
    report.insert_or_assign("removed",
                            json::Array(refreshed.removed.begin(), refreshed.removed.end()));
  offer_report(json::to_string(json::Value(std::move(report))));
  // The only return value; a failed refresh leaves this function as an exception.
  return 0;
}

}  // namespace zelvane::bridge
