/*
 * Connects a unit crate of a repository to its front door. `app_wire` holds a lock while it finds
 * the crate, checks it and settles which commands or routes it answers; a library front door is
 * then handed to its own wiring function. For a CLI or a server, the state is updated in memory
 * first, because the units module is generated from it, and it is stored after the dependency, the
 * glue and that module are written. The resulting `WireOutcome` goes to the audit ledger, and
 * `to_json` and `wire_text` render it for output.
 */
#include "front_door/wire.h"

#include <optional>
#include <system_error>
#include <utility>

#include "app_replay/replay_command.h"
#include "base/console.h"
#include "base/error.h"
#include "base/path_text.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "case_files/app_outcomes_json.h"
#include "case_files/front_door_state.h"
#include "codegen/common/module_decls.h"
#include "codegen/common/naming.h"
#include "front_door/cli_sources.h"
#include "front_door/library_wire.h"
#include "front_door/route_pattern.h"
#include "front_door/scaffold.h"
#include "front_door/server_sources.h"
#include "front_door/wire_lock.h"
#include "gate/gate_run.h"
#include "json/print.h"
#include "ledgers/app_audit.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "process/shell_words.h"
#include "toml/document.h"
#include "toml/value.h"

namespace zelvane::front_door {

namespace fs = std::filesystem;

namespace {

// Reports a missing or unreadable path as no value, where the plain `fs::canonical` would throw.
std::optional<fs::path> canonical_or_none(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return canonical;
}

bool has_manifest(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / "Cargo.toml", ec);
}

// Lets a unit id match with or without closing slashes: `src/users/` and `src/users` compare
// equal.
std::string trim_slashes(std::string_view text) {
  while (text.ends_with('/'))
    text.remove_suffix(1);
  return std::string(text);
}

// Looks for a folder first and for a unit id second. For `users` it tries `rust/users`,
// `rust/users-rs`, `users` in the repository and `users` from the current folder, and the first
// with a Cargo.toml wins. The last candidate may lie outside the repository, so the caller checks
// the place of the result.
fs::path find_unit_crate(const fs::path& repo, const std::string& unit) {
  const fs::path front_door = repo / "rust/app";
  for (const fs::path& candidate :
       {repo / "rust" / unit, repo / "rust" / (unit + "-rs"), repo / unit, fs::path(unit)}) {
    // The front door has a Cargo.toml too; without this test the name `app` would select it as a
    // unit of itself.
    if (!has_manifest(candidate) || candidate == front_door) continue;
    return paths::canonical_path(candidate);
  }
  std::error_code ec;
  fs::directory_iterator it(repo / "rust", ec);
  // An error in opening or reading the folder ends the scan, so a missing `rust` folder leads to
  // the message below rather than a filesystem exception.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    try {
      const model::Manifest manifest = bridge::read_unit_manifest(it->path());
      if (trim_slashes(manifest.unit) == trim_slashes(unit))
        return paths::canonical_path(it->path());
    } catch (const Error&) {
      // Not a unit crate.
    }
  }
  throw Error("no unit crate `" + unit +
              "`: give the crate folder (`rust/<name>`, as `bridge` made it) or the unit id");
}

// The path as Cargo reads it from `rust/app/Cargo.toml`: a crate at `rust/users` becomes
// `../users`, while one outside `rust` keeps its full path.
std::string dependency_path(const fs::path& repo, const fs::path& crate) {
  // `crate` arrives canonical, so `rust` has to be resolved as well; behind a symbolic link the
  // prefix test would otherwise miss.
  const fs::path rust = canonical_or_none(repo / "rust").value_or(repo / "rust");
  if (paths::path_starts_with(crate, rust) && crate != rust) {
    std::string text = crate.lexically_relative(rust).generic_string();
    return "../" + text;
  }
  return crate.string();
}

std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names)
    out += (out.empty() ? "" : ", ") + name;
  return out;
}

void audit_wire(const WireArgs& args, const WireOutcome& outcome, bool library) {
  std::optional<model::Count> counts;
  // Without a replay the entry carries no counts, which keeps "not replayed" apart from 0 of 0.
  if (outcome.replay) counts = model::Count{outcome.replay->passed, outcome.replay->total};
  ledgers::audit_wire_entry(
      args.repo,
      {outcome.unit, outcome.crate_dir, outcome.commands, outcome.routes, library, counts},
      args.skip_gate);
}

}  // namespace

// An absent optional keeps its key and holds an empty `json::Value()`, so a skipped gate or replay
// still shows up in the report.
json::Value to_json(const WireOutcome& outcome) {
  json::Array commands(outcome.commands.begin(), outcome.commands.end());
  json::Array routes(outcome.routes.begin(), outcome.routes.end());
  return json::Object{
      {"shadow", outcome.shadow ? json::Value(*outcome.shadow) : json::Value()},
      {"unit", outcome.unit},
      {"crate_dir", path_utf8(outcome.crate_dir)},
      {"commands", std::move(commands)},
      {"routes", std::move(routes)},
      {"switch", outcome.switch_},
      {"glue", path_utf8(outcome.glue)},
      {"glue_pending", outcome.glue_pending},
      {"gate", outcome.gate ? json::Value(*outcome.gate) : json::Value()},
      {"replay", outcome.replay ? app_record::replay_outcome_json(*outcome.replay) : json::Value()},
  };
}

namespace {

// The unit crate's package name; refuses a crate that is not a Rust library.
std::string unit_package_name(const fs::path& crate) {
  const toml::Document cargo = toml::Document::parse(paths::read_file_bytes(crate / "Cargo.toml"));
  const toml::Value* name_value = cargo.value({"package", "name"});
  if (name_value == nullptr || name_value->as_string() == nullptr)
    throw Error("the unit's Cargo.toml has no package name");
  std::string package = *name_value->as_string();
  // A manifest without a `crate-type` list passes, since Cargo then builds a library other crates
  // can link. With a list, `["cdylib", "rlib"]` passes and `["cdylib"]` is refused.
  if (const toml::Value* types = cargo.value({"lib", "crate-type"}); types && types->is_array()) {
    bool rlib = false;
    for (const toml::Value& item : types->items())
      rlib = rlib || (item.as_string() && *item.as_string() == "rlib");
    if (!rlib) {
      throw Error(package +
                  " is not a Rust library: add \"rlib\" to `crate-type` in its Cargo.toml");
    }
  }
  return package;
}

// Runs the gate on the unit crate; refuses, naming the failed checks, a crate that does not pass.
bool require_gate(const fs::path& crate, const std::string& package) {
  const gate::GateReport report = gate::run_gate(crate, {}, gate::GateOptions{});
  if (!report.passed) {
    std::vector<std::string> failed;
    for (const gate::Check& check : report.checks)
      if (!check.passed) failed.push_back(check.name);
    throw Error(package + " does not pass gate (" + join_names(failed) + "): run `zelvane gate " +
                process::quote_path_for_shell(crate) + "` and fix it before wiring");
  }
  // Failure leaves through the exception above, so the caller's gate status is either true or
  // absent, not false.
  return true;
}

// The commands (for a CLI) or routes (for a server) the unit answers: those given, else those it
// was wired with before. Refuses the wrong kind for the front door, commands the front door does
// not offer, ones another unit has, and routes that overlap another unit's.
void wired_commands_and_routes(const fs::path& repo, const app_record::State& state,
                               const WireArgs& args, const std::string& unit_name,
                               std::vector<std::string>& commands,
                               std::vector<std::string>& routes) {
  // Anything but a server is treated as a CLI from here on, so a library front door has to be
  // handled before this call.
  const bool server = state.kind == app_record::FrontDoorKind::Http;
  const app_record::WiredUnit* earlier = nullptr;
  for (const app_record::WiredUnit& wired : state.units)
    if (wired.name == unit_name) {
      earlier = &wired;
      break;
    }
  if (server && !args.commands.empty()) {
    throw Error(state.name + " is a server: name what " + unit_name +
                " answers with --route, not --command");
  }
  if (!server && !args.routes.empty()) {
    throw Error(state.name + " is a CLI: name what " + unit_name +
                " answers with --command, not --route");
  }
  if (server) {
    if (!args.routes.empty()) {
      // Stores the label built from the parsed pattern instead of the text as typed, so routes are
      // recorded in one form.
      for (const RoutePattern& route : check_route_overlaps(state, unit_name, args.routes))
        routes.push_back(route_label(route));
    } else if (earlier != nullptr && !earlier->routes.empty()) {
      routes = earlier->routes;
    } else {
      throw Error("name the routes " + unit_name + " answers with --route");
    }
  } else {
    commands = args.commands;
    if (commands.empty()) {
      if (earlier == nullptr)
        throw Error("name the commands " + unit_name + " answers with --command");
      commands = earlier->commands;
    }
  }
  // The app's own name counts as a command next to the listed ones. For a server `commands` is
  // still empty and the loop below does nothing.
  std::vector<std::string> offered{state.name};
  offered.insert(offered.end(), state.commands.begin(), state.commands.end());
  for (const std::string& command : commands) {
    if (std::find(offered.begin(), offered.end(), command) == offered.end()) {
      throw Error(
          "the front door has no command `" + command + "` (it has: " + join_names(offered) +
          "); add it to src/cli.rs and to `commands` in " + app_record::state_path(repo).string());
    }
    for (const app_record::WiredUnit& wired : state.units) {
      // The unit's own record is passed over, so wiring it again with the same commands is no
      // conflict.
      if (wired.name != unit_name && std::find(wired.commands.begin(), wired.commands.end(),
                                               command) != wired.commands.end()) {
        throw Error("`" + command + "` is already wired to " + wired.name);
      }
    }
  }
}

}  // namespace

WireOutcome app_wire(const WireArgs& args) {
  std::optional<FileLock> lock;
  // Taken before the state is read, so that two runs cannot start from the same state and lose one
  // unit's record. A folder that does not resolve gets no lock; the next statement then throws the
  // readable error.
  if (const std::optional<fs::path> root = canonical_or_none(args.repo))
    lock.emplace(lock_wire_target(*root));
  const fs::path repo = with_context([&] { return paths::canonical_path(args.repo); },
                                     [&] { return "no folder " + args.repo.string(); });
  app_record::State state = app_record::read_front_door_manifest(repo);
  if (state.lifted) {
    throw Error(
        "the app is lifted: there is no fallback left to wire around; call the crate "
        "from src/units directly");
  }
  const fs::path crate = find_unit_crate(repo, args.unit);
  // The gate writes into the crate it checks: another repository's crate is refused first.
  std::error_code ec;
  // Symbolic links are resolved first, so a link inside the repository that leads elsewhere is
  // refused too.
  const fs::path real_crate = fs::canonical(crate, ec);
  if (ec || !paths::path_starts_with(real_crate, repo))
    throw Error("the unit crate " + (ec ? crate : real_crate).string() +
                " lies outside the repository " + repo.string() +
                ": `app wire` wires the repository's own unit crates; nothing was written");
  const std::string package = unit_package_name(crate);
  // The package `users-rs` is wired as the unit `users`, while the dependency and the switch are
  // still derived from the full package name.
  const std::string unit_name =
      package.ends_with("-rs") ? package.substr(0, package.size() - 3) : package;
  const std::string module = codegen::rust_module_ident(unit_name);
  const std::string kill_switch = codegen::unit_switch_variable(package);

  // Different packages can end in one name: `users` and `users-rs` share a unit name, and
  // `my-unit` and `my_unit` share the module `my_unit`, so their glue would be one file. A record
  // of the same package is skipped, as this is then a repeated wiring.
  for (const app_record::WiredUnit& wired : state.units) {
    if (wired.crate == package) continue;
    if (wired.name == unit_name || codegen::rust_module_ident(wired.name) == module ||
        wired.switch_ == kill_switch) {
      throw Error(package + " would be wired as `" + module + "` with the switch " + kill_switch +
                  ", which " + wired.crate + " already has: rename one of the two crates");
    }
  }

  const std::optional<bool> gate_status =
      args.skip_gate ? std::nullopt : std::optional<bool>(require_gate(crate, package));
  // This path returns early and so writes its own audit entry; commands and routes are not settled
  // here.
  if (state.kind == app_record::FrontDoorKind::Library) {
    WireOutcome outcome =
        wire_library_unit(repo, args, state, crate, package, unit_name, kill_switch, gate_status);
    audit_wire(args, outcome, true);
    return outcome;
  }
  const bool server = state.kind == app_record::FrontDoorKind::Http;
  std::vector<std::string> commands;
  std::vector<std::string> routes;
  wired_commands_and_routes(repo, state, args, unit_name, commands, routes);

  app_record::WiredUnit record;
  record.name = unit_name;
  record.crate = package;
  record.path = dependency_path(repo, crate);
  record.commands = commands;
  record.routes = routes;
  record.switch_ = kill_switch;
  bool replaced = false;
  // Replacing the record in place keeps the unit's position, and with it the order in which the
  // generated code lists the units.
  for (app_record::WiredUnit& wired : state.units)
    if (wired.name == unit_name) {
      wired = record;
      replaced = true;
      break;
    }
  if (!replaced) state.units.push_back(record);

  const fs::path front_door = repo / "rust/app";
  write_unit_dependency(front_door, package, record.path, crate);
  const fs::path glue = front_door / "src/units" / (module + ".rs");
  // Existing glue is kept, since it may hold hand-written code. `symlink_status` does not follow
  // links, so even a link whose target is missing counts as present and is left alone.
  std::error_code glue_ec;
  if (!fs::exists(fs::symlink_status(glue, glue_ec)))
    paths::write_file_atomically(glue, server ? server_glue_stub(package) : cli_glue_stub(package));
  const fs::path units_module = front_door / "src/units/mod.rs";
  // Collected after the record was added, so the new unit's module is among the names given to the
  // merge.
  std::vector<std::string> owned;
  for (const app_record::WiredUnit& wired : state.units)
    owned.push_back(codegen::rust_module_ident(wired.name));
  // On a first wiring there may be no module file yet, and the merge then starts from empty text.
  const std::string existing = paths::try_read_file(units_module).value_or("");
  const std::string routing =
      server ? server_router_source(state, false) : cli_units_module_source(state.units);
  paths::write_file_atomically(units_module,
                               codegen::merge_module_declarations(routing, existing, owned));
  format_with_rustfmt(units_module);
  // Stored after the sources, so a failure in an earlier step leaves the recorded state as it was
  // and the command can be run again.
  app_record::write_front_door_state(state, repo);

  WireOutcome outcome;
  outcome.unit = unit_name;
  outcome.crate_dir = crate;
  outcome.commands = commands;
  outcome.routes = routes;
  outcome.switch_ = kill_switch;
  outcome.glue = glue;
  // Read back from disk, because the file may be the stub just written or glue completed since an
  // earlier run.
  outcome.glue_pending = glue_pending(paths::try_read_file(glue).value_or(""));
  outcome.gate = gate_status;
  // Has to follow the writes above, as it builds the front door from the files on disk.
  if (args.check) outcome.replay = build_and_replay_front_door(repo, state);

  // Comes after the replay so that the entry can include its counts.
  audit_wire(args, outcome, false);
  return outcome;
}

std::string wire_text(const WireOutcome& outcome) {
  // The first case that holds decides: a shadow outcome names the public API, then routes are
  // listed if there are some, and otherwise the commands.
  const std::string what = outcome.shadow            ? std::string("the public API")
                           : !outcome.routes.empty() ? join_names(outcome.routes)
                                                     : join_names(outcome.commands);
  std::string out = "Wired " + outcome.unit + " (" + outcome.crate_dir.string() + ") to " + what +
                    "; " + outcome.switch_ + "=original sends it back to the original\n";
  if (outcome.glue_pending)
    out += "Write the glue in " + outcome.glue.string() + ", then run this again.\n";
  if (outcome.replay) {
    for (const std::string& line : app_record::replay_outcome_lines(*outcome.replay))
      out += line + "\n";
  }
  return out;
}

}  // namespace zelvane::front_door
