/*
 * Rewrites a front door crate on disk so that it runs without the original program. A library gets
 * a new `src/lib.rs` and manifest; a command-line or server front door has its main, parser
 * comment, units module, state file and manifest handled in that order. Both paths set `lifted`
 * before saving the state and read the manifest only afterwards, so a manifest error leaves the
 * earlier files rewritten. Removals of files report through an error code that is not examined, so
 * a file that is already gone does not stop the lift.
 */
#include "lift/lifted_skeleton.h"

#include <system_error>

#include "app_cases/app_cases_trycmd.h"
#include "base/error.h"
#include "codegen/common/module_decls.h"
#include "codegen/common/naming.h"
#include "front_door/cli_sources.h"
#include "front_door/library_api.h"
#include "front_door/server_sources.h"
#include "lift/lifted_cli.h"
#include "lift/lifted_server.h"
#include "paths/atomic_write.h"
#include "paths/file_io.h"
#include "toml/document.h"

namespace zelvane::front_door {

namespace fs = std::filesystem;

namespace {

// Searched for byte for byte in `src/cli.rs`, so this text and the comment in the generated parser
// have to change together.
constexpr std::string_view kFallbackDoc =
    "/// Routes argv to a command. Anything this parser rejects runs the original, so it never\n"
    "/// has to match every way the original accepts its arguments.\n";
constexpr std::string_view kLiftedDoc = "/// Parses argv into a command and its arguments.\n";

toml::Document read_manifest(const fs::path& path) {
  return toml::Document::parse(paths::read_file_bytes(path));
}

void write_state(const fs::path& app_dir, const app_record::State& state) {
  paths::write_file_atomically(app_dir / "zelvane.json", app_record::state_text(state));
}

void lift_library(const fs::path& app_dir, app_record::State& state) {
  // Has to come before `write_state`, which saves the flag with the rest of the state.
  state.lifted = true;
  std::error_code ec;
  fs::remove(app_dir / ".cargo/config.toml", ec);
  paths::write_file_atomically(app_dir / "src/lib.rs", public_api_lib_source(state, true));
  format_with_rustfmt(app_dir / "src/lib.rs");
  write_state(app_dir, state);
  toml::Document manifest = read_manifest(app_dir / "Cargo.toml");
  // Replaces any description, whereas `lift_program` touches only one that begins with `Front door
  // for`.
  manifest.set(
      {"package", "description"},
      toml::Value::string("`" + state.name + "` in Rust, lifted by zelvane from its units' ports"));
  pin_release_profile(manifest);
  paths::write_file_atomically(app_dir / "Cargo.toml", manifest.to_string());
}

// A command-line or server front door.
void lift_program(const fs::path& app_dir, app_record::State& state, const std::string& app_name,
                  const std::vector<std::string>& skips,
                  const std::optional<std::string>& db_reset) {
  const bool server = state.kind == app_record::FrontDoorKind::Http;
  const fs::path main = app_dir / "src/main.rs";
  // A main changed by hand stays. Since `src/original.rs` is deleted below, one that still calls
  // into it would no longer compile, so such a main has to be ruled out before this runs.
  if (is_generated_front_door_main(paths::read_file_bytes(main), state.kind))
    paths::write_file_atomically(main,
                                 server ? lifted_http_main_source() : lifted_cli_main_source());
  std::error_code ec;
  fs::remove(app_dir / "src/original.rs", ec);

  const fs::path cli = app_dir / "src/cli.rs";
  // A front door without this file, such as a server, skips the step without an error.
  if (std::optional<std::string> text = paths::try_read_file(cli)) {
    // `at` is where the replacement went in, so the search resumes after the length of the new
    // text, not of the longer old one.
    for (size_t at = text->find(kFallbackDoc); at != std::string::npos;
         at = text->find(kFallbackDoc, at + kLiftedDoc.size()))
      text->replace(at, kFallbackDoc.size(), kLiftedDoc);
    paths::write_file_atomically(cli, *text);
  }

  state.lifted = true;
  const fs::path units = app_dir / "src/units/mod.rs";
  std::vector<std::string> modules;
  for (const app_record::WiredUnit& unit : state.units)
    modules.push_back(codegen::rust_module_ident(unit.name));
  // The old module file is read before it is overwritten, and merging it in keeps declarations
  // added by hand, such as `mod helpers;`. A missing file counts as empty.
  paths::write_file_atomically(
      units, codegen::merge_module_declarations(
                 server ? server_router_source(state, true) : lifted_cli_units_source(state),
                 paths::try_read_file(units).value_or(""), modules));
  format_with_rustfmt(units);
  write_state(app_dir, state);

  toml::Document manifest = read_manifest(app_dir / "Cargo.toml");
  const toml::Value* name = manifest.value({"package", "name"});
  const std::string* package = name ? name->as_string() : nullptr;
  if (!package) bail("rust/app/Cargo.toml has no package name");
  // Copied because `package` points into the manifest, which is changed below before the name is
  // used in the test source.
  const std::string package_name = *package;
  // Only the scaffold's wording is replaced: `Front door for slugify` is rewritten, while `my
  // tool` stays.
  if (const toml::Value* description = manifest.value({"package", "description"})) {
    if (const std::string* text = description->as_string();
        text && text->starts_with("Front door for")) {
      manifest.set({"package", "description"},
                   toml::Value::string("`" + state.name +
                                       "` in Rust, lifted by zelvane from its front door"));
    }
  }
  pin_release_profile(manifest);
  if (server) {
    // The HTTP client served only the proxy to the original.
    const std::optional<toml::Item> dependencies = manifest.get({"dependencies"});
    // Checked first because a manifest need not have a `[dependencies]` table.
    if (dependencies && dependencies->is_table_like()) manifest.remove({"dependencies", "reqwest"});
    paths::write_file_atomically(app_dir / "Cargo.toml", manifest.to_string());
    format_with_rustfmt(main);
    // The trycmd test and its dependency are for command-line programs, so a server is finished
    // here.
    return;
  }
  manifest.set({"dev-dependencies", "trycmd"}, toml::Value::string("1"));
  paths::write_file_atomically(app_dir / "Cargo.toml", manifest.to_string());

  fs::create_directories(app_dir / "tests");
  const fs::path test = app_dir / "tests/app_cases.rs";
  // With a reset command the test is written ignored and with an empty body, so there are no cases
  // to skip and the list is passed empty.
  paths::write_file_atomically(
      test, app_record::app_cases_test_source(app_name, package_name,
                                              db_reset ? std::vector<std::string>{} : skips, {},
                                              db_reset.has_value()));
  format_with_rustfmt(test);
  // Runs on a hand-edited main too, so its layout can change although its text was not replaced.
  format_with_rustfmt(main);
}

}  // namespace

// `state` belongs to the caller, and `lifted` is set in it before later steps that can throw;
// after an exception it may already be true.
void write_lifted_skeleton(const fs::path& app_dir, app_record::State& state,
                           const std::string& app_name, const std::vector<std::string>& skips,
                           const std::optional<std::string>& db_reset) {
  switch (state.kind) {
    case app_record::FrontDoorKind::Library:
      lift_library(app_dir, state);
      return;
    case app_record::FrontDoorKind::Cli:
    case app_record::FrontDoorKind::Http:
      lift_program(app_dir, state, app_name, skips, db_reset);
      return;
  }
}

}  // namespace zelvane::front_door
