// `zelvane app wire` through the binary on a front door scaffolded for python's slugify CLI: a
// unit crate is wired to the front door's command, the front door's Cargo.toml keeps its layout,
// its files are replaced rather than written through, and a command the front door does not
// offer is refused without changing anything; on a front door scaffolded for a recorded Flask
// server, routes are handed to units and a route that the router could not tell from another
// unit's is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// The refused wire runs before the accepted one, so the state and manifest it is compared with are
// still those the front door was scaffolded with. Each `ASSERT_EQ` on an exit code guards a step
// whose output the next ones read; without it a failed recording would show up as confusing file
// mismatches.
TEST(AppWireCli, WiresAUnitIntoTheSlugifyFrontDoor) {
  if (!find_program("python3") || !fs::exists(source_path("deps/python-packages/slugify")))
    GTEST_SKIP() << "needs python3 and scripts/install-deps";
  ScratchDir scratch;
  const fs::path repo = fs::canonical(scratch.path()) / "repo";
  const std::string program = source_path("deps/python-packages/bin/slugify").string();
  write_file(repo / "README.md", "# slugify\n\n```sh\nslugify \"Hello World\"\n```\n");
  // The wrapper sets `PYTHONPATH` itself, which is why `options` can stay empty below. The single
  // quotes keep paths with spaces whole, and `"$@"` hands on arguments such as `Hello World` as
  // one word.
  write_file(repo / "slugify", "#!/bin/sh\nPYTHONPATH='" +
                                   source_path("deps/python-packages").string() +
                                   "' exec python3 '" + program + "' \"$@\"\n");
  // The recording runs `./slugify` directly, so the script needs its execute bit.
  fs::permissions(repo / "slugify", fs::perms::owner_all);
  const BinaryOptions options;
  const BinaryRun record = run_zelvane(
      {"app", "record", repo.string(), "--no-traps", "--name", "slugify", "--", "./slugify"},
      options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  const BinaryRun door = run_zelvane({"app", "front-door", repo.string(), "--no-check"}, options);
  ASSERT_EQ(door.exit_code, 0) << door.out << door.err;
  const fs::path app = repo / "rust/app";
  // The extra last line is a marker: a wire that rebuilt the manifest from its parsed values would
  // drop the comment, and the search for it after the wire would fail.
  const std::string manifest = read_file(app / "Cargo.toml") + "# kept by the wire\n";
  // The front door's files are replaced, never written through: hard links to files outside the
  // repository keep those files as they were.
  const fs::path outside_manifest = scratch.path() / "outside-Cargo.toml";
  write_file(outside_manifest, manifest);
  // `create_hard_link` fails when the new name already exists, so the scaffolded file has to go
  // first. Both names then share one file, and a write in place through either would show in the
  // other.
  fs::remove(app / "Cargo.toml");
  fs::create_hard_link(outside_manifest, app / "Cargo.toml");
  const std::string units = read_file(app / "src/units/mod.rs");
  const fs::path outside_units = scratch.path() / "outside-mod.rs";
  write_file(outside_units, units);
  fs::remove(app / "src/units/mod.rs");
  fs::create_hard_link(outside_units, app / "src/units/mod.rs");
  write_file(repo / "rust/slug-rs/Cargo.toml",
             "[package]\nname = \"slug-rs\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
  const std::string state = read_file(app / "zelvane.json");

  const BinaryRun refused = run_zelvane(
      {"app", "wire", repo.string(), "slug", "--command", "list", "--skip-gate", "--no-check"},
      options);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err,
            "error: the front door has no command `list` (it has: slugify); add it "
            "to src/cli.rs and to `commands` in " +
                (app / "zelvane.json").string() + "\n");
  EXPECT_EQ(read_file(app / "zelvane.json"), state);
  EXPECT_EQ(read_file(app / "Cargo.toml"), manifest);

  const BinaryRun wire = run_zelvane(
      {"app", "wire", repo.string(), "slug", "--command", "slugify", "--skip-gate", "--no-check"},
      options);
  ASSERT_EQ(wire.exit_code, 0) << wire.err;
  // Only the first line is compared. Should the output hold no newline, `npos + 1` wraps to 0 and
  // the empty string fails the comparison instead of throwing.
  EXPECT_EQ(wire.out.substr(0, wire.out.find('\n') + 1),
            "Wired slug (" + (repo / "rust/slug-rs").string() +
                ") to slugify; ZELVANE_UNIT_SLUG=original sends it back to the original\n");
  const std::string wired = read_file(app / "Cargo.toml");
  EXPECT_NE(wired.find("# kept by the wire\n"), std::string::npos) << wired;
  // The path is relative to `rust/app`, so `../slug-rs` leads to `rust/slug-rs`, the folder named
  // in the printed line.
  EXPECT_NE(wired.find("slug-rs = { path = \"../slug-rs\" }"), std::string::npos) << wired;
  EXPECT_EQ(read_file(outside_manifest), manifest);
  // This check gives the next one its meaning: an unchanged outside copy proves replacement only
  // if the front door's own file did change.
  EXPECT_NE(read_file(app / "src/units/mod.rs"), units);
  EXPECT_EQ(read_file(outside_units), units);
  EXPECT_NE(read_file(app / "zelvane.json").find("\"switch\": \"ZELVANE_UNIT_SLUG\""),
            std::string::npos);
  EXPECT_NE(read_file(repo / "rust/audit.jsonl").find("\"command\":\"app wire\""),
            std::string::npos);
}

// One unit, items, is wired first; each later attempt is for a second unit, lookup, and has to
// fail against the routes items already holds.
TEST(AppWireCli, HandsFlaskRoutesToUnitsAndRefusesCollidingOnes) {
  if (!find_program("python3") || !fs::exists(source_path("deps/python-packages/flask")))
    GTEST_SKIP() << "needs python3 and scripts/install-deps";
  ScratchDir scratch;
  const fs::path repo = fs::canonical(scratch.path()) / "flask-items";
  fs::create_directories(repo);
  fs::copy(source_path("tests/fixtures/http-servers/flask-items"), repo,
           fs::copy_options::recursive);
  BinaryOptions options;
  options.env["PYTHONPATH"] = source_path("deps/python-packages").string();
  const BinaryRun record =
      run_zelvane({"app", "record", repo.string(), "--http", "--no-traps", "--name", "items",
                   "--inputs", (repo / "inputs.jsonl").string(), "--", "python3", "app.py"},
                  options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  const BinaryRun door = run_zelvane({"app", "front-door", repo.string(), "--no-check"}, options);
  ASSERT_EQ(door.exit_code, 0) << door.out << door.err;
  const fs::path app = repo / "rust/app";
  // Both crates exist before any wiring, so a missing crate cannot be what gets lookup refused.
  for (const char* crate : {"items-rs", "lookup-rs"})
    write_file(repo / "rust" / crate / "Cargo.toml",
               std::string("[package]\nname = \"") + crate +
                   "\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");

  // The first route is typed with a lower-case method and reported as `GET /items/{id}`. The
  // second names no method and is reported as plain `/greet`, which is what later makes `GET
  // /greet` an overlap.
  const BinaryRun wire =
      run_zelvane({"app", "wire", repo.string(), "items", "--route", "get /items/{id}", "--route",
                   "/greet", "--skip-gate", "--no-check"},
                  options);
  ASSERT_EQ(wire.exit_code, 0) << wire.err;
  EXPECT_EQ(wire.out.substr(0, wire.out.find('\n') + 1),
            "Wired items (" + (repo / "rust/items-rs").string() +
                ") to GET /items/{id}, /greet; ZELVANE_UNIT_ITEMS=original sends it back to the "
                "original\n");
  EXPECT_NE(read_file(app / "src/units/mod.rs").find("/items/{id}"), std::string::npos);
  // Taken after items is wired, so the comparison at the end also shows that its routes survive
  // the refusals.
  const std::string state = read_file(app / "zelvane.json");
  const std::string manifest = read_file(app / "Cargo.toml");

  // `options` goes between the unit's name and the two closing flags; `err` is the whole of
  // standard error, not a fragment.
  struct Case {
    std::vector<std::string> options;
    std::string err;
  };
  // The first case differs from the wired route in method as well as parameter name, and is still
  // refused because the names clash at the same place in the path. The second pairs `/echo`, which
  // collides with nothing, with a route that does: one bad route refuses the whole command.
  const Case cases[] = {
      {{"--route", "POST /items/{name}"},
       "error: `POST /items/{name}` has `{name}` where `GET /items/{id}`, already wired to items, "
       "has `{id}`: axum refuses two names or kinds of parameter at one place in a path, so name "
       "it `{id}` too\n"},
      {{"--route", "POST /echo", "--route", "GET /greet"},
       "error: `GET /greet` overlaps `/greet`, already wired to items\n"},
      {{"--command", "echo"},
       "error: items is a server: name what lookup answers with --route, "
       "not --command\n"},
  };
  // The cases share one repository with no reset between them, which works only while each refusal
  // leaves it untouched.
  for (const Case& c : cases) {
    std::vector<std::string> args{"app", "wire", repo.string(), "lookup"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"--skip-gate", "--no-check"});
    const BinaryRun refused = run_zelvane(args, options);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, c.err);
  }
  // One comparison after the loop covers all the cases; in particular, `POST /echo` must not have
  // been half wired by the second.
  EXPECT_EQ(read_file(app / "zelvane.json"), state);
  EXPECT_EQ(read_file(app / "Cargo.toml"), manifest);
}

}  // namespace
}  // namespace zelvane::testing
