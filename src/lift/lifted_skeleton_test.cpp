/*
 * Lifts a command-line, a server and a library front door in scratch folders and reads the results
 * back from disk. The starting files come mostly from the real scaffold generators, so the rewrite
 * meets the texts it has to recognise, with hand-made additions that must survive. Manifests are
 * compared whole, which pins the place of each added key as well as its value. Edited mains, a
 * repeated lift and failing manifests are covered too.
 */
#include "lift/lifted_skeleton.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "front_door/cli_sources.h"
#include "front_door/server_sources.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::front_door {
namespace {

namespace fs = std::filesystem;
using ::zelvane::testing::read_file;
using ::zelvane::testing::ScratchDir;
using ::zelvane::testing::write_file;

// The kind is left at its default, which the tests below rely on being a command-line front door.
app_record::State wired_state() {
  app_record::State state;
  state.name = "slugify";
  state.commands = {"slugify"};
  app_record::WiredUnit unit;
  unit.name = "slugify";
  unit.crate = "slugify-rs";
  unit.path = "../slugify";
  unit.commands = {"slugify"};
  state.units.push_back(unit);
  return state;
}

// A scaffolded and wired CLI front door, with a module a person declared by hand.
fs::path cli_front_door(const fs::path& app, const app_record::State& state) {
  // The comment after the name has to survive the rewrite, while the description has the
  // scaffold's wording and has to be replaced.
  write_file(app / "Cargo.toml",
             "[package]\nname = \"slugify-app\" # the binary\nedition = \"2024\"\n"
             "description = \"Front door for slugify\"\n\n[dependencies]\nclap = \"4\"\n");
  write_file(app / "src/main.rs", std::string(cli_main_source()));
  write_file(app / "src/cli.rs", cli_parser_source("slugify", state.commands, {}));
  write_file(app / "src/original.rs", cli_original_source(std::vector<std::string>{"./slugify"}));
  // The lift renders the units module anew, so `mod helpers;` can survive only through the merge
  // with the old file.
  write_file(app / "src/units/mod.rs", "mod helpers;\n" + cli_units_module_source(state.units));
  return app;
}

TEST(LiftedSkeleton, CliFrontDoorLosesItsFallbackAndGetsTheCasesTest) {
  ScratchDir dir;
  app_record::State state = wired_state();
  const fs::path app = cli_front_door(dir.path() / "app", state);
  // The skips are given out of order, and the header of the test must list them as passed, `b`
  // before `a`.
  write_lifted_skeleton(app, state, "slugify", {"b", "a"}, std::nullopt);

  EXPECT_TRUE(state.lifted);
  EXPECT_FALSE(fs::exists(app / "src/original.rs"));
  const std::string main = read_file(app / "src/main.rs");
  // Looks for the bare word, so a leftover `mod original;` would fail here as well as a call.
  EXPECT_EQ(main.find("original"), std::string::npos) << main;
  EXPECT_NE(main.find("units::dispatch(command, sub)"), std::string::npos) << main;
  const std::string cli = read_file(app / "src/cli.rs");
  EXPECT_EQ(cli.find("runs the original"), std::string::npos) << cli;
  const std::string units = read_file(app / "src/units/mod.rs");
  EXPECT_NE(units.find("mod helpers;"), std::string::npos) << "a hand-made module stays";
  EXPECT_NE(units.find("\"slugify\" => Some(slugify::run(command, matches)),"), std::string::npos)
      << units;
  EXPECT_EQ(units.find("sent_to_original"), std::string::npos) << units;
  // The call set `lifted` in `state`, and the saved file has to parse back to that same value.
  EXPECT_EQ(app_record::parse_state(read_file(app / "zelvane.json")), state);

  // The description changes in place, `rust-version` goes to the end of `[package]`, and the new
  // tables follow in the order they were set, with the dev dependency last.
  EXPECT_EQ(read_file(app / "Cargo.toml"),
            "[package]\nname = \"slugify-app\" # the binary\nedition = \"2024\"\n"
            "description = \"`slugify` in Rust, lifted by zelvane from its front door\"\n"
            "rust-version = \"1.97\"\n\n[dependencies]\nclap = \"4\"\n\n"
            "[profile.release]\nlto = true\ncodegen-units = 1\n\n"
            "[dev-dependencies]\ntrycmd = \"1\"\n");
  const std::string test = read_file(app / "tests/app_cases.rs");
  EXPECT_TRUE(test.starts_with("// Automatically skipped cases: [\"b\",\"a\"]\n")) << test;
  // Cargo names this variable after the binary, so it must carry the package name `slugify-app`
  // and not the application name `slugify`.
  EXPECT_NE(test.find("CARGO_BIN_EXE_slugify-app"), std::string::npos) << test;
}

TEST(LiftedSkeleton, EditedMainStaysAndErrorsStopTheRewrite) {
  ScratchDir dir;
  app_record::State state = wired_state();
  const fs::path app = cli_front_door(dir.path() / "app", state);
  // This main never mentions the original, so it can stay although `src/original.rs` is deleted.
  write_file(app / "src/main.rs", "fn main() {\n    println!(\"mine\");\n}\n");
  write_file(app / "Cargo.toml", "[package]\nname = \"x\"\ndescription = \"my tool\"\n");
  // A skip is passed together with a reset command; the checks below expect an empty skip list and
  // an ignored test without a body.
  write_lifted_skeleton(app, state, "slugify", {"a"}, std::string("make reset"));
  EXPECT_EQ(read_file(app / "src/main.rs"), "fn main() {\n    println!(\"mine\");\n}\n");
  EXPECT_NE(read_file(app / "Cargo.toml").find("description = \"my tool\""), std::string::npos);
  const std::string test = read_file(app / "tests/app_cases.rs");
  EXPECT_TRUE(test.starts_with("// Automatically skipped cases: []\n")) << test;
  EXPECT_NE(test.find("#[ignore = "), std::string::npos) << test;
  EXPECT_NE(test.find("fn recorded_cases() {}"), std::string::npos) << test;

  // Each call gets a fresh state, because the rewrite sets `lifted` in the one it is given. An
  // error comes back as its rendered text, and `no error` stands for a call that succeeded.
  auto error_of = [&](const fs::path& folder) {
    try {
      app_record::State copy = wired_state();
      write_lifted_skeleton(folder, copy, "slugify", {}, std::nullopt);
    } catch (const Error& e) {
      return e.render();
    }
    return std::string("no error");
  };
  // The folder still has its main and units module from the lift above, so the missing package
  // name is the first thing to fail.
  write_file(app / "Cargo.toml", "[package]\nversion = \"1.0.0\"\n");
  EXPECT_EQ(error_of(app), "rust/app/Cargo.toml has no package name");
  // An empty folder fails at the first read, that of `src/main.rs`. The wording of that error is
  // left open.
  const fs::path bare = dir.path() / "bare";
  fs::create_directories(bare);
  EXPECT_NE(error_of(bare), "no error") << "a front door without src/main.rs is not lifted";
}

// A scaffolded server front door with one unit wired to two routes, a module declared by hand,
// and the HTTP client of its proxy in the manifest.
TEST(LiftedSkeleton, ServerFrontDoorLosesItsProxy) {
  ScratchDir dir;
  const fs::path app = dir.path() / "app";
  app_record::State state;
  state.name = "items";
  state.kind = app_record::FrontDoorKind::Http;
  // The state lists a concrete path, `/items/1`, while the unit below is wired to the pattern
  // `/items/{id}` that covers it.
  state.routes = {"GET /items/1", "POST /echo"};
  app_record::WiredUnit unit;
  unit.name = "items";
  unit.crate = "items-rs";
  unit.path = "../items-rs";
  unit.routes = {"GET /items/{id}", "POST /echo"};
  unit.switch_ = "ZELVANE_UNIT_ITEMS";
  state.units.push_back(unit);
  // `reqwest` is an inline table between two other entries, so the comparison shows that its line
  // alone goes and its neighbours stay.
  write_file(app / "Cargo.toml",
             "[package]\nname = \"items\"\ndescription = \"Front door for `items`\"\n\n"
             "[dependencies]\naxum = \"0.8\"\n"
             "reqwest = { version = \"0.12.4\", default-features = false }\n"
             "items-rs = { path = \"../items-rs\" }\n");
  write_file(app / "src/main.rs", std::string(server_main_source()));
  // The content does not matter; the file only has to exist for its deletion to show.
  write_file(app / "src/original.rs", "// the proxy\n");
  // Passing false gives the router as it is before a lift; the rewrite renders it with true.
  write_file(app / "src/units/mod.rs", "mod helpers;\n" + server_router_source(state, false));
  write_lifted_skeleton(app, state, "items", {"a"}, std::nullopt);

  EXPECT_TRUE(state.lifted);
  EXPECT_FALSE(fs::exists(app / "src/original.rs"));
  // A skip was passed, yet a server gets no recorded-cases test.
  EXPECT_FALSE(fs::exists(app / "tests/app_cases.rs"));
  const std::string main = read_file(app / "src/main.rs");
  EXPECT_EQ(main.find("original"), std::string::npos) << main;
  EXPECT_NE(main.find("units::router()"), std::string::npos) << main;
  const std::string units = read_file(app / "src/units/mod.rs");
  EXPECT_NE(units.find("mod helpers;"), std::string::npos) << "a hand-made module stays";
  EXPECT_NE(units.find("pub fn router() -> Router {"), std::string::npos) << units;
  EXPECT_EQ(units.find("original"), std::string::npos) << units;
  EXPECT_EQ(app_record::parse_state(read_file(app / "zelvane.json")), state);
  EXPECT_EQ(read_file(app / "Cargo.toml"),
            "[package]\nname = \"items\"\n"
            "description = \"`items` in Rust, lifted by zelvane from its front door\"\n"
            "rust-version = \"1.97\"\n\n[dependencies]\naxum = \"0.8\"\n"
            "items-rs = { path = \"../items-rs\" }\n\n"
            "[profile.release]\nlto = true\ncodegen-units = 1\n");

  // A main the person changed stays as written.
  write_file(app / "src/main.rs", "mod units;\nfn main() {}\n");
  // Lifts the lifted folder once more. `src/original.rs` and `reqwest` are already gone and the
  // description no longer has the scaffold's wording, and none of that may stop the rewrite.
  app_record::State again = state;
  write_lifted_skeleton(app, again, "items", {}, std::nullopt);
  EXPECT_EQ(read_file(app / "src/main.rs"), "mod units;\nfn main() {}\n");
}

TEST(LiftedSkeleton, LibraryFrontDoorDropsItsLinkSettings) {
  ScratchDir dir;
  const fs::path app = dir.path() / "app";
  app_record::State state;
  state.name = "semver";
  state.kind = app_record::FrontDoorKind::Library;
  // `x` is not the scaffold's wording, yet the expected manifest has it replaced, because a
  // library's description is rewritten whatever it says.
  write_file(app / "Cargo.toml", "[package]\nname = \"semver-app\"\ndescription = \"x\"\n");
  write_file(app / ".cargo/config.toml", "[build]\n");
  write_file(app / "src/lib.rs", "// front door\n");
  write_lifted_skeleton(app, state, "semver", {"a"}, std::nullopt);
  EXPECT_TRUE(state.lifted);
  EXPECT_FALSE(fs::exists(app / ".cargo/config.toml"));
  // The skip passed above has no effect, since the library path writes no test file.
  EXPECT_FALSE(fs::exists(app / "tests/app_cases.rs"));
  EXPECT_TRUE(read_file(app / "src/lib.rs")
                  .starts_with("//! `semver`'s public API in Rust. Written by `zelvane app lift`"));
  EXPECT_EQ(read_file(app / "Cargo.toml"),
            "[package]\nname = \"semver-app\"\n"
            "description = \"`semver` in Rust, lifted by zelvane from its units' ports\"\n"
            "rust-version = \"1.97\"\n\n[profile.release]\nlto = true\ncodegen-units = 1\n");
  EXPECT_TRUE(app_record::parse_state(read_file(app / "zelvane.json")).lifted);
}

}  // namespace
}  // namespace zelvane::front_door
