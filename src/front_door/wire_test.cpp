/*
 * Runs the wiring against small repositories built in a scratch folder and checks what it returns
 * and what it leaves on disk. One builder writes a command-line front door, which a test turns
 * into a server by rewriting its state; the other writes a library. The refusal checks copy the
 * front door's Cargo.toml and state file first and compare them afterwards. Several tests wire
 * more than once, so later steps depend on what earlier ones recorded.
 */
#include "front_door/wire.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "bridge/manifest.h"
#include "case_files/front_door_state.h"
#include "ledgers/audit_log.h"
#include "paths/file_io.h"
#include "support/error_text.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::front_door {
namespace {

namespace fs = std::filesystem;
using ::zelvane::testing::ScratchDir;
using ::zelvane::testing::write_file;

// The trailing comments are there to be kept: the tests compare the whole file byte for byte, so a
// rewrite that dropped them or moved a line would fail.
constexpr const char* kAppManifest =
    "[package]\nname = \"tool-app\"  # the front door\n\n[dependencies]\n"
    "clap = \"4\"  # parser\n";

// A repository with a CLI front door offering `tool` (its name) and `list`, `add`, and the unit
// crates `users-rs`, `other-users` (package `users`) and `addon-rs` (a cdylib only).
fs::path make_repo(const ScratchDir& dir) {
  const fs::path repo = fs::canonical(dir.path());
  app_record::State state;
  state.name = "tool";
  state.commands = {"list", "add"};
  write_file(repo / "rust/app/Cargo.toml", kAppManifest);
  app_record::write_front_door_state(state, repo);
  // Stands for a module the user added by hand; it must still be declared after wiring rewrites
  // this file.
  write_file(repo / "rust/app/src/units/mod.rs", "pub mod helpers;\n");
  write_file(repo / "rust/users-rs/Cargo.toml", "[package]\nname = \"users-rs\"\n");
  write_file(repo / "rust/other-users/Cargo.toml", "[package]\nname = \"users\"\n");
  write_file(repo / "rust/addon-rs/Cargo.toml",
             "[package]\nname = \"addon-rs\"\n[lib]\ncrate-type = [\"cdylib\"]\n");
  return repo;
}

// Arguments with the gate skipped and the replay off, so a wiring made with them leaves `gate` and
// `replay` empty.
WireArgs args(const fs::path& repo, std::string unit, std::vector<std::string> commands) {
  WireArgs a;
  a.repo = repo;
  a.unit = std::move(unit);
  a.commands = std::move(commands);
  a.skip_gate = true;
  a.check = false;
  return a;
}

TEST(Wire, WiresACliUnitKeepingTheManifestsLayout) {
  ScratchDir dir;
  const fs::path repo = make_repo(dir);
  // `users` fits two crates here: the folder `users-rs` and the package name of `other-users`. The
  // folder `users-rs` must be chosen.
  const WireOutcome outcome = app_wire(args(repo, "users", {"list"}));
  EXPECT_EQ(outcome.unit, "users");
  EXPECT_EQ(outcome.crate_dir, repo / "rust/users-rs");
  EXPECT_EQ(outcome.switch_, "ZELVANE_UNIT_USERS");
  EXPECT_EQ(outcome.glue, repo / "rust/app/src/units/users.rs");
  // An optional converts to whether it holds a value, so this checks that no gate result exists,
  // not that the gate failed.
  EXPECT_FALSE(outcome.gate);
  EXPECT_FALSE(outcome.replay);
  EXPECT_EQ(paths::read_file_bytes(repo / "rust/app/Cargo.toml"),
            std::string(kAppManifest) + "users-rs = { path = \"../users-rs\" }\n");
  const std::string units = paths::read_file_bytes(repo / "rust/app/src/units/mod.rs");
  EXPECT_NE(units.find("mod users;"), std::string::npos) << units;
  EXPECT_NE(units.find("\"list\""), std::string::npos) << units;
  EXPECT_NE(units.find("pub mod helpers;"), std::string::npos) << "the user's module survives";

  EXPECT_TRUE(outcome.glue_pending) << "the stub was written";

  const app_record::State state = app_record::read_front_door_manifest(repo);
  ASSERT_EQ(state.units.size(), 1u);
  EXPECT_EQ(state.units[0].crate, "users-rs");
  EXPECT_EQ(state.units[0].path, "../users-rs");
  EXPECT_EQ(state.units[0].commands, (std::vector<std::string>{"list"}));

  // Wired again without commands, the first wiring's are kept.
  const WireOutcome again = app_wire(args(repo, "rust/users-rs", {}));
  EXPECT_EQ(again.commands, (std::vector<std::string>{"list"}));
  // Replacing the stub turns the glue into the user's code: the next wiring must leave the file
  // alone and no longer report it as pending.
  write_file(outcome.glue, "// written by hand\n");
  const WireOutcome written = app_wire(args(repo, "users-rs", {"list"}));
  EXPECT_FALSE(written.glue_pending);
  EXPECT_EQ(paths::read_file_bytes(outcome.glue), "// written by hand\n") << "glue is the user's";
  EXPECT_EQ(paths::read_file_bytes(repo / "rust/app/Cargo.toml"),
            std::string(kAppManifest) + "users-rs = { path = \"../users-rs\" }\n")
      << "wiring again replaces the entry in place";
  EXPECT_EQ(app_record::read_front_door_manifest(repo).units.size(), 1u);

  const ledgers::Log log = ledgers::read_audit_log(repo);
  ASSERT_EQ(log.entries.size(), 3u);
  EXPECT_TRUE(log.entries[0].skipped_gate);
  // For a command-line front door the entry's `routes` carries the commands.
  EXPECT_EQ(log.entries[0].routes, (std::vector<std::string>{"list"}));
}

TEST(Wire, RefusalsWriteNothing) {
  ScratchDir dir;
  const fs::path repo = make_repo(dir);
  app_wire(args(repo, "users-rs", {"list"}));
  // Copied after a successful wiring, so the state already holds `users-rs`; the name clash below
  // depends on that.
  const std::string manifest = paths::read_file_bytes(repo / "rust/app/Cargo.toml");
  const std::string state = paths::read_file_bytes(app_record::state_path(repo));
  struct Case {
    WireArgs args;
    std::string message;
  };
  // `addon-rs` fails because its only crate type is `cdylib`. `other-users` has the package name
  // `users`, which gives the same unit name and switch as `users-rs` without its `-rs`. The last
  // message lists the front door's own name first, then its commands.
  const Case cases[] = {
      {args(repo, "nobody", {"add"}),
       "no unit crate `nobody`: give the crate folder (`rust/<name>`, as `bridge` made it) or the "
       "unit id"},
      {args(repo, "addon", {"add"}),
       "addon-rs is not a Rust library: add \"rlib\" to `crate-type` in its Cargo.toml"},
      {args(repo, "other-users", {"add"}),
       "users would be wired as `users` with the switch ZELVANE_UNIT_USERS, which users-rs "
       "already has: rename one of the two crates"},
      {args(repo, "users", {"remove"}),
       "the front door has no command `remove` (it has: tool, list, add); add it to src/cli.rs "
       "and to `commands` in " +
           app_record::state_path(repo).string()},
  };
  for (const Case& c : cases) {
    try {
      app_wire(c.args);
      ADD_FAILURE() << "expected: " << c.message;
    } catch (const Error& e) {
      EXPECT_EQ(e.render(), c.message);
    }
    EXPECT_EQ(paths::read_file_bytes(repo / "rust/app/Cargo.toml"), manifest);
    EXPECT_EQ(paths::read_file_bytes(app_record::state_path(repo)), state);
  }
  WireArgs route = args(repo, "users", {});
  route.routes = {"GET /users"};
  EXPECT_THROW(app_wire(route), Error);

  // A front door manifest whose dependencies are not a table is refused, not overwritten.
  write_file(repo / "rust/app/Cargo.toml", "dependencies = 1\n[package]\nname = \"tool-app\"\n");
  // `dependencies` is the number 1 here, so there is no table to add an entry to; both this file
  // and the state must stay as they were.
  EXPECT_THROW(app_wire(args(repo, "users", {"add"})), Error);
  EXPECT_EQ(paths::read_file_bytes(repo / "rust/app/Cargo.toml"),
            "dependencies = 1\n[package]\nname = \"tool-app\"\n");
  EXPECT_EQ(paths::read_file_bytes(app_record::state_path(repo)), state);

  // The Cargo.toml is still the one with the number from above, so the expected message also shows
  // that the lifted check comes before the one on dependencies.
  app_record::State lifted = app_record::read_front_door_manifest(repo);
  lifted.lifted = true;
  app_record::write_front_door_state(lifted, repo);
  try {
    app_wire(args(repo, "users", {"list"}));
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_TRUE(e.render().starts_with("the app is lifted")) << e.render();
  }
}

TEST(Wire, WiresServerRoutesAndRefusesOverlapsBeforeWriting) {
  ScratchDir dir;
  const fs::path repo = make_repo(dir);
  app_record::State server = app_record::read_front_door_manifest(repo);
  server.name = "shop";
  server.kind = app_record::FrontDoorKind::Http;
  server.commands = {};
  app_record::write_front_door_state(server, repo);

  WireArgs users = args(repo, "users", {});
  // The method is given in lower case on purpose and comes back as `GET`. The two routes share a
  // path and differ by method, which is no overlap.
  users.routes = {"get /users/{id}", "DELETE /users/{id}"};
  const WireOutcome outcome = app_wire(users);
  EXPECT_EQ(outcome.routes, (std::vector<std::string>{"GET /users/{id}", "DELETE /users/{id}"}));
  EXPECT_TRUE(outcome.commands.empty());
  EXPECT_TRUE(outcome.glue_pending);
  EXPECT_NE(paths::read_file_bytes(outcome.glue).find("axum::extract::Request"), std::string::npos);
  const std::string router = paths::read_file_bytes(repo / "rust/app/src/units/mod.rs");
  EXPECT_NE(router.find("/users/{id}"), std::string::npos) << router;
  EXPECT_NE(router.find("pub mod helpers;"), std::string::npos) << "the user's module survives";
  EXPECT_EQ(app_record::read_front_door_manifest(repo).units.at(0).routes, outcome.routes);

  // Wired again without routes, the earlier ones are kept; with routes, they may take the place
  // of its own earlier ones.
  EXPECT_EQ(app_wire(args(repo, "users", {})).routes, outcome.routes);
  // `{name}` in place of `{id}` would clash with the unit's own earlier routes if those still
  // counted. Being accepted shows that they do not, and `GET /users/{name}` is then the route the
  // refusals below run into.
  users.routes = {"GET /users/{name}"};
  EXPECT_EQ(app_wire(users).routes, (std::vector<std::string>{"GET /users/{name}"}));

  const std::string manifest = paths::read_file_bytes(repo / "rust/app/Cargo.toml");
  const std::string state = paths::read_file_bytes(app_record::state_path(repo));
  struct Case {
    std::vector<std::string> commands;
    std::vector<std::string> routes;
    std::string message;
  };
  // `POST /users/{id}` is refused though its method differs, because the parameter name at that
  // place does. `/users/{name}` names no method and so overlaps the `GET` route. In the last case
  // the clash lies within one request: the message calls `GET /a` already wired to `other`, the
  // very unit being wired.
  const Case cases[] = {
      {{"list"}, {}, "shop is a server: name what other answers with --route, not --command"},
      {{}, {}, "name the routes other answers with --route"},
      {{},
       {"POST /users/{id}"},
       "`POST /users/{id}` has `{id}` where `GET /users/{name}`, already wired to users, has "
       "`{name}`: axum refuses two names or kinds of parameter at one place in a path, so name "
       "it `{name}` too"},
      {{},
       {"/users/{name}"},
       "`/users/{name}` overlaps `GET /users/{name}`, already wired to users"},
      {{}, {"GET /a", "/a"}, "`/a` overlaps `GET /a`, already wired to other"},
  };
  write_file(repo / "rust/other-rs/Cargo.toml", "[package]\nname = \"other-rs\"\n");
  for (const Case& c : cases) {
    WireArgs a = args(repo, "other", c.commands);
    a.routes = c.routes;
    EXPECT_EQ(testing::error_of([&] { app_wire(a); }), c.message);
    EXPECT_EQ(paths::read_file_bytes(repo / "rust/app/Cargo.toml"), manifest);
    EXPECT_EQ(paths::read_file_bytes(app_record::state_path(repo)), state);
  }
}

}  // namespace
}  // namespace zelvane::front_door

namespace zelvane::front_door {
namespace {

// A repository with a library front door `lib` whose API has `src/foo` and `src/bar`, the PyO3
// unit crate `foo-rs` (unit "src/foo/", a `python-module` feature, one export kept in the
// original) and `plain-rs`, a crate without a unit manifest. `bar` is wired already, with a
// recorded shadow module.
fs::path make_library_repo(const ScratchDir& dir) {
  const fs::path repo = fs::canonical(dir.path());
  app_record::State state;
  state.name = "lib";
  state.kind = app_record::FrontDoorKind::Library;
  state.api = {{"src/foo", "foo", {"a", "b"}}, {"src/bar", "bar", {"c"}}};
  // `bar` is a record in the state and nothing more: this builder writes no `rust/bar-rs` folder.
  app_record::WiredUnit bar;
  bar.name = "bar";
  bar.crate = "bar-rs";
  bar.path = "../bar-rs";
  bar.switch_ = "ZELVANE_UNIT_BAR";
  bar.unit = "src/bar";
  bar.shadow = "/somewhere/bar.shadow.py";
  state.units = {bar};
  write_file(repo / "rust/app/Cargo.toml", "[package]\nname = \"lib\"\n\n[dependencies]\n");
  write_file(repo / "rust/app/.cargo/config.toml", "# mine\n");
  app_record::write_front_door_state(state, repo);
  // `python-module` is on by default, so the front door has to depend on the crate with default
  // features off; the rewiring test checks that entry.
  write_file(repo / "rust/foo-rs/Cargo.toml",
             "[package]\nname = \"foo-rs\"\n[features]\ndefault = [\"python-module\"]\n"
             "python-module = []\n");
  model::Manifest manifest;
  // The trailing slash differs from the API's `src/foo`; the two must still match, and the
  // rewiring test expects the form without it.
  manifest.unit = "src/foo/";
  manifest.kind = model::BindingKind::Pyo3;
  // Despite the field's name, the entry here is a Python export. `b` stays in the original, and
  // the rewiring test expects it in the unit's `kept`.
  manifest.js_only = {{"b", "src/foo/b.py", 3, "reads a file"}};
  bridge::save_unit_manifest(manifest, repo / "rust/foo-rs");
  write_file(repo / "rust/plain-rs/Cargo.toml", "[package]\nname = \"plain-rs\"\n");
  return repo;
}

TEST(WireLibrary, RefusalsWriteNothing) {
  ScratchDir dir;
  const fs::path repo = make_library_repo(dir);
  const std::string state = paths::read_file_bytes(app_record::state_path(repo));
  const std::string cargo = paths::read_file_bytes(repo / "rust/app/Cargo.toml");

  EXPECT_EQ(testing::error_of([&] { app_wire(args(repo, "foo", {"x"})); }),
            "lib is a library: a unit answers its own exports, so wire takes no --command or "
            "--route");
  EXPECT_TRUE(testing::error_of([&] { app_wire(args(repo, "plain", {})); })
                  .starts_with("a library unit is a crate made by `bridge` (the original package "
                               "calls it through its bindings), and " +
                               (repo / "rust/plain-rs").string() + " has no manifest: "));
  // The same crate gets a manifest now, so it passes the check above and fails on the next one:
  // `src/baz.py` is not in the API.
  model::Manifest other;
  other.unit = "src/baz.py";
  bridge::save_unit_manifest(other, repo / "rust/plain-rs");
  EXPECT_EQ(testing::error_of([&] { app_wire(args(repo, "plain", {})); }),
            "`src/baz.py` is not part of the public API (units: src/foo, src/bar)");

  EXPECT_EQ(paths::read_file_bytes(app_record::state_path(repo)), state);
  EXPECT_EQ(paths::read_file_bytes(repo / "rust/app/Cargo.toml"), cargo);
  EXPECT_FALSE(fs::exists(repo / "rust/app/src/lib.rs"));
}

TEST(WireLibrary, RewiringKeepsTheRecordedShadowAndPlace) {
  ScratchDir dir;
  const fs::path repo = make_library_repo(dir);
  app_record::State state = app_record::read_front_door_manifest(repo);
  // The unit `foo` has a shadow module already, so no shadow is generated.
  app_record::WiredUnit foo = state.units[0];
  // The copy of `bar` keeps its path and switch, `../bar-rs` and `ZELVANE_UNIT_BAR`. The wiring
  // has to replace both, as the checks on `../foo-rs` and `ZELVANE_UNIT_FOO` show.
  foo.name = "foo";
  foo.crate = "foo-rs";
  foo.unit = "src/foo";
  foo.shadow = "/somewhere/foo.shadow.py";
  // Placed before `bar`, so that a wiring which removed the unit and appended it again would be
  // noticed by its position.
  state.units.insert(state.units.begin(), foo);
  app_record::write_front_door_state(state, repo);

  const WireOutcome outcome = app_wire(args(repo, "foo", {}));
  EXPECT_EQ(outcome.shadow, "/somewhere/foo.shadow.py");
  EXPECT_EQ(outcome.glue, repo / "rust/app/src/lib.rs");
  EXPECT_FALSE(outcome.glue_pending);
  EXPECT_FALSE(outcome.replay);

  const app_record::State after = app_record::read_front_door_manifest(repo);
  ASSERT_EQ(after.units.size(), 2u);
  const app_record::WiredUnit& wired = after.units[0];
  EXPECT_EQ(wired.name, "foo");
  EXPECT_EQ(wired.crate, "foo-rs");
  EXPECT_EQ(wired.path, "../foo-rs");
  EXPECT_EQ(wired.unit, "src/foo");
  EXPECT_EQ(wired.switch_, "ZELVANE_UNIT_FOO");
  EXPECT_EQ(wired.kept, std::vector<std::string>{"b"});
  EXPECT_EQ(after.units[1].name, "bar");
  EXPECT_EQ(paths::read_file_bytes(repo / "rust/app/Cargo.toml"),
            "[package]\nname = \"lib\"\n\n[dependencies]\n"
            "foo-rs = { path = \"../foo-rs\", default-features = false }\n");
  EXPECT_EQ(paths::read_file_bytes(repo / "rust/app/.cargo/config.toml"), "# mine\n");
  const std::string lib = paths::read_file_bytes(repo / "rust/app/src/lib.rs");
  // rustfmt may sort the lines; both units are re-exported.
  EXPECT_NE(lib.find("pub use foo_rs::port as foo;\n"), std::string::npos) << lib;
  // Only `foo` was wired in this test, yet `bar` must be re-exported too: the file covers the
  // units in the state, not just the one being wired.
  EXPECT_NE(lib.find("pub use bar_rs::port as bar;\n"), std::string::npos) << lib;
  // Both API units are wired here, so no such note may appear, even though the export `b` of `foo`
  // is kept in the original.
  EXPECT_EQ(lib.find("Still only in the original"), std::string::npos) << lib;
}

}  // namespace
}  // namespace zelvane::front_door
