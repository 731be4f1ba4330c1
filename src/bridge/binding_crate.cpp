/*
 * Builds the files of a crate that JavaScript or Python calls, writes them and reports the result.
 * The port stubs come first, and the scan of their text decides the signatures, from which
 * Cargo.toml, src/lib.rs and the loader are made. The flags for JSON, UTF-16 and wire support
 * steer both the module declarations and the files added, so the two have to stay in step. The
 * files are collected in one list and written together, then formatted, and the notes for the user
 * are gathered last.
 */
#include "bridge/binding_crate.h"

#include <algorithm>

#include "base/error.h"
#include "bridge/binding_files.h"
#include "bridge/crate_files.h"
#include "bridge/dispatch.h"
#include "bridge/manifest.h"
#include "bridge/readme.h"
#include "codegen/common/js_support.h"
#include "codegen/common/port_scan.h"
#include "codegen/common/port_stubs.h"
#include "codegen/common/wire_codegen.h"
#include "codegen/common/wire_module.h"
#include "codegen/glue_row.h"
#include "paths/atomic_write.h"
#include "process/shell_words.h"

namespace zelvane::bridge {

std::string parse_error_warning(std::uint64_t parse_errors) {
  return fmt::format(
      "Warning: this unit has {}, so the exports above are only the ones that were read: "
      "functions after the error may be missing.",
      parse_errors == 1 ? std::string("1 parse error")
                        : fmt::format("{} parse errors", parse_errors));
}

// The folder is quoted once for the shell and used in all three commands, so the line can be
// pasted as it is.
std::string port_next_step_note(const std::filesystem::path& crate_dir) {
  return fmt::format(
      "Port each function in src/port.rs, then: zelvane record {0} && zelvane build {0} && "
      "zelvane diff {0}",
      process::quote_path_for_shell(crate_dir));
}

std::string binding_glue_source(const model::Manifest& manifest, const model::PortScan& scan,
                                model::CrateModules modules) {
  return binding_crate_of(manifest).glue(manifest, scan, modules);
}

// Works out the wire functions from the scan for callers that do not have them;
// `write_binding_crate` passes its own list to the other overload.
std::pair<std::string, std::string> write_package_loader(const model::Manifest& manifest,
                                                         const model::PortScan& scan) {
  return write_package_loader(manifest, scan,
                              codegen::napi_export_signatures(manifest, scan.functions));
}

std::pair<std::string, std::string> write_package_loader(
    const model::Manifest& manifest, const model::PortScan& scan,
    std::span<const codegen::WireFunction> wire_functions) {
  return binding_crate_of(manifest).loader(manifest, scan, wire_functions);
}

std::string lib_rs_source(const model::Manifest& manifest, const model::PortScan& scan,
                          model::CrateModules modules) {
  return lib_rs_source(manifest, scan, modules,
                       codegen::napi_export_signatures(manifest, scan.functions));
}

std::string lib_rs_source(const model::Manifest& manifest, const model::PortScan& scan,
                          model::CrateModules modules,
                          std::span<const codegen::WireFunction> wire_functions) {
  // The allocator block is worked into the plain glue first; the wire lines are added to the
  // result.
  std::string text = allocator_block(binding_glue_source(manifest, scan, modules), manifest);
  // A port with no wire functions keeps the glue as it is, with no `wire` module and no extra
  // import.
  if (!wire_functions.empty()) {
    constexpr std::string_view kModLine = "pub mod port;";
    std::size_t at = text.find(kModLine);
    if (at != std::string::npos) {
      // Puts the module beside `port` and imports `Value` for the glue appended below. The `allow`
      // keeps rustc quiet when that glue does not name `Value`.
      text.replace(
          at, kModLine.size(),
          "pub mod port;\npub mod wire;\n\n#[allow(unused_imports)]\nuse serde_json::Value;");
    }
    text += codegen::rust_wire_glue_source(manifest, wire_functions);
  }
  return text;
}

model::Outcome write_binding_crate(const std::filesystem::path& crate_dir,
                                   const model::Manifest& manifest, bool utf16_need,
                                   bool number_need, std::uint64_t parse_errors) {
  // The same text is scanned and later written as src/port.rs, so the glue fits the signatures the
  // user finds there.
  std::string stubs = codegen::port_stub_source(manifest);
  // The language's lines on the unit go at the end of the header, before its first blank line.
  if (const std::string notes =
          codegen::glue_row(manifest.language).binding_crate.get()->port_notes(manifest);
      !notes.empty()) {
    // Inserting at `header_end + 1` lands between the two line breaks. In "//! a\n\nuse" the pair
    // is found at 5 and the notes go in at 6, after the break that ends the header line.
    const std::size_t header_end = stubs.find("\n\n");
    if (header_end != std::string::npos) stubs.insert(header_end + 1, notes);
  }
  const model::PortScan scan = codegen::scan_port_source(stubs);
  // The UTF-16 note below names `js::utf16_string` and the risk guide's number advice
  // `js::number_to_string` and `js::math_round`: the crate gets src/js.rs for them too, not only
  // when the port's signatures carry JSON values.
  const bool json_need = codegen::port_needs_json(scan) || utf16_need || number_need;
  // Computed once and handed to both src/lib.rs and the loader, so the two sides agree on which
  // functions cross as wire data.
  const std::vector<codegen::WireFunction> wire_functions =
      codegen::napi_export_signatures(manifest, scan.functions);

  std::string cargo =
      add_batch_dependencies(binding_cargo_toml(manifest, scan, json_need), manifest);
  std::string lib =
      lib_rs_source(manifest, scan, {.utf16 = utf16_need, .js = json_need}, wire_functions);
  auto [loader_path, loader] = write_package_loader(manifest, scan, wire_functions);

  paths::CrateFileList files;
  files.push_back({"Cargo.toml", std::move(cargo)});
  files.push_back({"src/lib.rs", std::move(lib)});
  files.push_back({"src/port.rs", stubs});
  files.push_back({loader_path, std::move(loader)});
  files.push_back({".gitignore", std::string(gitignore_text(manifest.kind))});
  files.push_back({"README.md", readme_text(manifest)});
  files.push_back({"zelvane.json", write_unit_manifest(manifest) + "\n"});
  // Has no default, so a compiler that warns about unhandled enumerators points here when a
  // binding kind is added. The kinds at the end get no build script.
  switch (manifest.kind) {
    case model::BindingKind::Napi:
      files.push_back({"build.rs", std::string(napi_build_script())});
      break;
    case model::BindingKind::Pyo3:
      files.push_back({"build.rs", std::string(dynamic_lookup_build_script())});
      break;
    case model::BindingKind::Wasm:
    case model::BindingKind::CAbi:
    case model::BindingKind::Ffi:
      break;
  }
  // These conditions repeat the flags given to `lib_rs_source` above. A module declared there
  // without its file here would stop the crate from compiling.
  if (utf16_need) files.push_back({"src/utf16.rs", std::string(codegen::utf16_support_source())});
  if (json_need) files.push_back({"src/js.rs", std::string(codegen::js_support_source())});
  // The same test makes `lib_rs_source` declare `pub mod wire;`, so file and declaration appear
  // together.
  if (!wire_functions.empty())
    files.push_back({"src/wire.rs", std::string(codegen::wire_support_module())});
  if (json_need) {
    for (paths::CrateFile& file : binding_crate_of(manifest).json_modules())
      files.push_back(std::move(file));
  }

  // Everything above only builds text in memory, so an error thrown there leaves the folder
  // untouched. Formatting comes after the write because it is given the folder, not the texts.
  paths::write_crate_file(crate_dir, files);
  run_rustfmt(crate_dir);

  model::Outcome outcome;
  outcome.crate_dir = crate_dir;
  outcome.kind = manifest.kind;
  for (const paths::CrateFile& file : files)
    outcome.files.push_back(file.path);
  for (const model::ExportedFn& f : manifest.exports)
    outcome.exports.push_back(f.name);
  // Taken between the two loops on purpose: the first `functions` entries of `exports` are
  // functions and the rest are classes. `bridge_command` relies on this split to print "class "
  // before the latter.
  outcome.functions = outcome.exports.size();
  for (const model::ExportedClass& c : manifest.classes)
    outcome.exports.push_back(c.name);

  outcome.notes.push_back(port_next_step_note(crate_dir));
  if (parse_errors != 0) outcome.notes.push_back(parse_error_warning(parse_errors));
  if (utf16_need) {
    outcome.notes.push_back(
        "The unit works with string offsets: src/utf16.rs has UTF-16 helpers that match JS "
        "indexing. A substring that can cut a surrogate pair goes back to JS as a "
        "`serde_json::Value` built by `js::utf16_string(utf16::slice_units(..))`, not a `String` "
        "(run `refresh` after changing the signature).");
  }
  if (std::optional<std::string> note =
          binding_crate_of(manifest).refused_inputs_note(manifest, scan))
    outcome.notes.push_back(std::move(*note));
  // One note for each export left in the original, so the user sees why it is absent from the
  // crate.
  for (const model::JsOnly& stay : manifest.js_only) {
    outcome.notes.push_back(
        fmt::format("`{}` stays in {}: {}. The shadow module re-exports the original.", stay.name,
                    display_name(manifest.language), stay.reason));
  }
  if (std::any_of(manifest.exports.begin(), manifest.exports.end(), codegen::is_async_export))
    outcome.notes.push_back(
        "Async TS functions are `async fn` in the port; the bindings return promises.");
  return outcome;
}

}  // namespace zelvane::bridge
