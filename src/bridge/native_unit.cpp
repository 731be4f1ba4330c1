/*
 * Turns a manifest into a new crate on disk and returns an outcome with its paths, exports and
 * notes for the user. Both bridge functions follow the same path: make the port stubs, gather the
 * file texts in memory, write them with one call, format the result on disk, then report. The
 * stubs serve twice, as `src/port.rs` and as the source that the bindings are generated from, so
 * the two agree from the start.
 */
#include "bridge/native_unit.h"

#include "base/error.h"
#include "bridge/binding_crate.h"
#include "bridge/binding_files.h"
#include "bridge/crate_files.h"
#include "bridge/dispatch.h"
#include "bridge/manifest.h"
#include "bridge/readme.h"
#include "codegen/common/port_scan.h"
#include "codegen/common/port_stubs.h"

namespace zelvane::bridge {
namespace {

// Takes just the paths from `files`, so it does not matter that the formatters may since have
// changed the texts on disk. The list must be complete by then, or the report misses files.
model::Outcome outcome_of(const std::filesystem::path& crate_dir, const model::Manifest& manifest,
                          const paths::CrateFileList& files) {
  model::Outcome outcome;
  outcome.crate_dir = crate_dir;
  outcome.kind = manifest.kind;
  for (const paths::CrateFile& file : files)
    outcome.files.push_back(file.path);
  for (const model::ExportedFn& f : manifest.exports)
    outcome.exports.push_back(f.name);
  outcome.functions = outcome.exports.size();
  outcome.notes.push_back(port_next_step_note(crate_dir));
  return outcome;
}

}  // namespace

paths::CrateFileList c_lib_rs_source(const model::Manifest& manifest, std::string_view port_text) {
  return c_abi_crate().files(manifest, port_text);
}

model::Outcome bridge_native_unit(const std::filesystem::path& crate_dir,
                                  const model::Manifest& manifest,
                                  std::span<const model::JsOnly> kept) {
  const std::string stubs = codegen::port_stub_source(manifest);
  // A fresh crate's bindings come from a scan of port source, just as a refresh makes them from
  // the edited `src/port.rs`.
  const model::PortScan scan = codegen::scan_port_source(stubs);
  std::string cargo = add_batch_dependencies(native_cargo_toml(manifest), manifest);
  LanguageBindings bindings = write_language_bindings(manifest, scan);

  paths::CrateFileList files;
  files.push_back({"Cargo.toml", std::move(cargo)});
  files.push_back({"src/port.rs", stubs});
  files.push_back({".gitignore", std::string(gitignore_text(manifest.kind))});
  files.push_back({"README.md", readme_text(manifest)});
  files.push_back({"zelvane.json", write_unit_manifest(manifest) + "\n"});
  // Moves the files out of `bindings` but leaves `bindings.notes` whole for the outcome below.
  for (paths::CrateFile& file : bindings.files)
    files.push_back(std::move(file));

  // Comes after the texts are generated, so an exception while making one leaves the disk
  // untouched.
  paths::write_crate_file(crate_dir, files);
  run_rustfmt(crate_dir);
  run_gofmt(crate_dir);

  model::Outcome outcome = outcome_of(crate_dir, manifest, files);
  for (std::string& note : bindings.notes)
    outcome.notes.push_back(std::move(note));
  for (const model::JsOnly& stay : kept) {
    outcome.notes.push_back(fmt::format("`{}` stays in {}: {}.", stay.name,
                                        display_name(manifest.language), stay.reason));
  }
  return outcome;
}

model::Outcome bridge_c_unit(const std::filesystem::path& crate_dir,
                             const model::Manifest& manifest, std::span<const model::JsOnly> kept) {
  const std::string stubs = c_abi_crate().port_stubs(manifest);
  paths::CrateFileList files;
  files.push_back({"Cargo.toml", c_abi_cargo_toml(manifest)});
  files.push_back({"src/port.rs", stubs});
  files.push_back({".gitignore", std::string(gitignore_text(manifest.kind))});
  files.push_back({"README.md", readme_text(manifest)});
  files.push_back({"zelvane.json", write_unit_manifest(manifest) + "\n"});
  // Passes the same stubs that were listed as `src/port.rs`, so the C layer matches the port it
  // calls.
  for (paths::CrateFile& file : c_lib_rs_source(manifest, stubs))
    files.push_back(std::move(file));

  paths::write_crate_file(crate_dir, files);
  run_rustfmt(crate_dir);

  model::Outcome outcome = outcome_of(crate_dir, manifest, files);
  outcome.notes.push_back(c_abi_crate().link_note(manifest));
  for (const model::JsOnly& stay : kept)
    outcome.notes.push_back(fmt::format("`{}` stays in C: {}.", stay.name, stay.reason));
  return outcome;
}

}  // namespace zelvane::bridge
