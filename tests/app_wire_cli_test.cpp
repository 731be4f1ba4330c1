// `zelvane app wire` through the binary on a front door scaffolded for python's slugify CLI: a
// unit crate is wired to the front door's command, the front door's Cargo.toml keeps its layout,
// and a command the front door does not offer is refused without changing anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(AppWireCli, WiresAUnitIntoTheSlugifyFrontDoor) {
  if (!find_program("python3") || !fs::exists(source_path("deps/python-packages/slugify")))
    GTEST_SKIP() << "needs python3 and scripts/install-deps";
  ScratchDir scratch;
  const fs::path repo = fs::canonical(scratch.path()) / "repo";
  const std::string program = source_path("deps/python-packages/bin/slugify").string();
  write_file(repo / "README.md", "# slugify\n\n```sh\nslugify \"Hello World\"\n```\n");
  write_file(repo / "slugify", "#!/bin/sh\nPYTHONPATH='" +
                                   source_path("deps/python-packages").string() +
                                   "' exec python3 '" + program + "' \"$@\"\n");
  fs::permissions(repo / "slugify", fs::perms::owner_all);
  const BinaryOptions options;
  const BinaryRun record = run_zelvane(
      {"app", "record", repo.string(), "--no-traps", "--name", "slugify", "--", "./slugify"},
      options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  const BinaryRun door = run_zelvane({"app", "front-door", repo.string(), "--no-check"}, options);
  ASSERT_EQ(door.exit_code, 0) << door.out << door.err;
  const fs::path app = repo / "rust/app";
  const std::string manifest = read_file(app / "Cargo.toml") + "# kept by the wire\n";
  write_file(app / "Cargo.toml", manifest);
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
  EXPECT_EQ(wire.out.substr(0, wire.out.find('\n') + 1),
            "Wired slug (" + (repo / "rust/slug-rs").string() +
                ") to slugify; ZELVANE_UNIT_SLUG=original sends it back to the original\n");
  const std::string wired = read_file(app / "Cargo.toml");
  EXPECT_NE(wired.find("# kept by the wire\n"), std::string::npos) << wired;
  EXPECT_NE(wired.find("slug-rs = { path = \"../slug-rs\" }"), std::string::npos) << wired;
  EXPECT_NE(read_file(app / "zelvane.json").find("\"switch\": \"ZELVANE_UNIT_SLUG\""),
            std::string::npos);
  EXPECT_NE(read_file(repo / "rust/audit.jsonl").find("\"command\":\"app wire\""),
            std::string::npos);
}

}  // namespace
}  // namespace zelvane::testing
