/*
 * Wires a unit crate into a library front door. The unit's manifest is matched to an entry of the
 * public API, then the unit is recorded in state, and from there the Cargo dependency and
 * src/lib.rs are written. The state file is saved after those two, and a replay, if asked for,
 * runs last on the finished files.
 */
#include "front_door/library_wire.h"

#include <algorithm>
#include <utility>

#include "base/error.h"
#include "base/path_text.h"
#include "bridge/manifest.h"
#include "front_door/cli_sources.h"
#include "front_door/library_api.h"
#include "front_door/scaffold.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "switching/shadow_command.h"
#include "toml/document.h"
#include "toml/value.h"

namespace zelvane::front_door {

namespace fs = std::filesystem;

namespace {

// Cargo reads the path relative to rust/app, so a crate in rust/units/foo becomes ../units/foo,
// with forward slashes on each platform. A crate elsewhere, or rust itself, keeps the path it came
// with.
std::string dependency_path_under_rust(const fs::path& repo, const fs::path& crate_dir) {
  const fs::path rust = repo / "rust";
  if (paths::path_starts_with(crate_dir, rust) && crate_dir != rust) {
    std::string text = crate_dir.lexically_relative(rust).string();
    std::replace(text.begin(), text.end(), '\\', '/');
    return "../" + text;
  }
  return crate_dir.string();
}

}  // namespace

void write_unit_dependency(const fs::path& front_door, const std::string& package,
                           const std::string& path, const fs::path& crate_dir) {
  const fs::path manifest = front_door / "Cargo.toml";
  toml::Document document = toml::Document::parse(paths::read_file_bytes(manifest));
  // A missing dependencies entry is fine; only one that is present and not a table is refused,
  // before anything is written.
  if (const std::optional<toml::Item> dependencies = document.get({"dependencies"});
      dependencies && !dependencies->is_table_like()) {
    throw Error(
        "the front door's Cargo.toml has a `dependencies` entry that is not a table: "
        "make it a table to wire " +
        package);
  }
  document.set({"dependencies", package},
               toml::Value::parse(unit_dependency_entry(path, crate_dir)));
  paths::write_file_atomically(manifest, document.to_string());
}

std::optional<std::string> library_unit_shadow(const fs::path& crate_dir,
                                               const std::optional<std::string>& recorded) {
  // A shadow already on record is reused, so wiring a unit again does not write the module a
  // second time.
  if (recorded) return recorded;
  try {
    return path_utf8(switching::write_shadow_module(crate_dir, std::nullopt).path);
  } catch (const Error& error) {
    // This rests on the wording of the error: a message containing "exists" means no shadow, any
    // other error goes on to the caller.
    if (error.render().find("exists") != std::string::npos) return std::nullopt;
    throw;
  }
}

WireOutcome wire_library_unit(const fs::path& repo, const WireArgs& args, app_record::State& state,
                              const fs::path& crate_dir, const std::string& package,
                              const std::string& unit_name, const std::string& kill_switch,
                              std::optional<bool> gate) {
  if (!args.commands.empty() || !args.routes.empty()) {
    bail("{} is a library: a unit answers its own exports, so wire takes no --command or --route",
         state.name);
  }
  const model::Manifest manifest = with_context(
      [&] { return bridge::read_unit_manifest(crate_dir); },
      [&] {
        return fmt::format(
            "a library unit is a crate made by `bridge` (the original package calls it through "
            "its bindings), and {} has no manifest",
            crate_dir.string());
      });
  const std::string api_unit = find_api_unit(state, manifest.unit).unit;

  // The unit name is the key. An earlier record gives its shadow path and is later replaced in
  // place, which keeps its position.
  auto earlier = std::find_if(state.units.begin(), state.units.end(),
                              [&](const app_record::WiredUnit& u) { return u.name == unit_name; });
  const std::optional<std::string> shadow =
      library_unit_shadow(crate_dir, earlier == state.units.end() ? std::nullopt : earlier->shadow);

  app_record::WiredUnit record;
  record.name = unit_name;
  record.crate = package;
  record.path = dependency_path_under_rust(repo, crate_dir);
  record.switch_ = kill_switch;
  record.unit = api_unit;
  record.shadow = shadow;
  for (const model::JsOnly& kept : manifest.js_only)
    record.kept.push_back(kept.name);
  // state must hold the new record before public_api_lib_source runs below, as lib.rs is built
  // from it. push_back may invalidate earlier, which is not used after this.
  if (earlier != state.units.end())
    *earlier = record;
  else
    state.units.push_back(record);

  const fs::path front_door = repo / "rust" / "app";
  write_unit_dependency(front_door, package, record.path, crate_dir);
  if (manifest.kind == model::BindingKind::Pyo3) write_macos_link_config(front_door);
  const fs::path lib = front_door / "src" / "lib.rs";
  std::error_code ec;
  fs::create_directories(lib.parent_path(), ec);
  paths::write_file_atomically(lib, public_api_lib_source(state, false));
  format_with_rustfmt(lib);
  app_record::write_front_door_state(state, repo);

  WireOutcome outcome;
  outcome.shadow = shadow;
  outcome.unit = unit_name;
  outcome.crate_dir = crate_dir;
  outcome.switch_ = kill_switch;
  outcome.glue = lib;
  // lib.rs is generated complete, so unlike a command-line unit there is no stub left to fill in.
  outcome.glue_pending = false;
  outcome.gate = gate;
  if (args.check) outcome.replay = build_and_replay_front_door(repo, state);
  return outcome;
}

}  // namespace zelvane::front_door
