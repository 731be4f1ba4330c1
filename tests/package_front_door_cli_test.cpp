// `zelvane package` on the front door of a Node CLI no one here wrote: semver's own command
// (node_modules/semver/bin/semver.js), recorded, given a front door and built; the npm packages
// are laid out pinning the recorded semver, the binary is replayed against the recording, and
// the packed tarballs install offline into a working `semver-rs` command.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json/read.h"
#include "json/write.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(PackageFrontDoorCli, SemverFrontDoorPackagesInstallOfflineAndRun) {
  const fs::path installed = source_path("deps/npm-samples/node_modules/semver");
  if (!fs::is_directory(installed) || !find_program("npm"))
    GTEST_SKIP() << "needs npm and semver in deps/npm-samples: run scripts/install-deps";
  ScratchDir scratch;
  const CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = fs::canonical(scratch.path()) / "repo";
  fs::create_directories(repo / "node_modules");
  fs::copy(installed, repo / "node_modules/semver", fs::copy_options::recursive);
  write_file(repo / "README.md",
             "# semver\n\n```sh\nsemver 1.2.3\nsemver -r ^1.0.0 1.2.3 2.0.0 0.9.0\n"
             "semver -i minor 1.2.3\n```\n");
  const BinaryRun record =
      run_zelvane({"app", "record", repo.string(), "--no-traps", "--name", "semver", "--", "node",
                   "node_modules/semver/bin/semver.js"},
                  cargo.options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  // The front door builds in its own target folder, which a scaffold goes into when it holds
  // nothing else: the one the last CLI front door built in keeps clap from being compiled again,
  // for the check's debug build and the release build packaged below.
  const fs::path app = repo / "rust/app";
  const LentTarget app_target("cli-front-door", app / "target");
  fs::create_directories(app / "target");
  // The release binary an earlier run of this test left there is not this front door's.
  fs::remove(app / "target/release/semver");
  const BinaryRun door = run_zelvane({"app", "front-door", repo.string()}, cargo.options);
  ASSERT_EQ(door.exit_code, 0) << door.out << door.err;

  // Before the release build: the package is planned without this machine's binary.
  const BinaryRun unbuilt = run_zelvane({"package", app.string(), "--dry-run", "--json"});
  ASSERT_EQ(unbuilt.exit_code, 0) << unbuilt.err;
  const json::Value plan = json::parse(unbuilt.out);
  EXPECT_EQ(plan.find("kind")->as_string(), "cli");
  EXPECT_EQ(plan.find("version")->as_string(), "7.6.3");
  EXPECT_EQ(plan.find("original")->as_string(), "semver@7.6.3");
  EXPECT_EQ(json::to_string(*plan.find("bin")), R"(["semver-rs"])");
  const json::Array& planned_notes = plan.find("notes")->as_array();
  ASSERT_EQ(planned_notes.size(), 4U) << unbuilt.out;
  EXPECT_EQ(planned_notes[0].as_string(),
            fmt::format("No {}/target/release/semver yet: run `cargo build --release` in {} and "
                        "package again to try the package on this machine.",
                        app.string(), app.string()));
  EXPECT_FALSE(fs::exists(app / "package"));

  // A pin other than the recorded version is refused.
  const BinaryRun other =
      run_zelvane({"package", app.string(), "--dry-run", "--original", "semver@7.6.2"});
  EXPECT_EQ(other.exit_code, 2);
  EXPECT_EQ(other.err,
            "error: the cases were recorded against semver@7.6.3, and this package would pin "
            "semver@7.6.2: pass --original semver@7.6.3 (or install it), or record again against "
            "semver@7.6.2\n");

  BinaryOptions in_app = cargo.options;
  in_app.cwd = app;
  in_app.env["CARGO_TARGET_DIR"] = (app / "target").string();
  const BinaryRun build = run_program(find_program("cargo").value_or("cargo").string(),
                                      {"build", "--release", "--quiet"}, in_app);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  const BinaryRun run = run_zelvane({"package", app.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const fs::path out = app / "package";
  EXPECT_NE(run.out.find(fmt::format(
                "Verified: 3/3 recorded cases pass against {}/target/release/semver, the binary "
                "that ships (3 of them are answered by the original it falls back to).\n",
                app.string())),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with(
      "semver 7.6.3 is pinned as a dependency: every case the front door hands back runs "
      "it.\nNothing was published.\n"))
      << run.out;
  const json::Value manifest = json::parse(read_file(out / "package.json"));
  EXPECT_EQ(json::to_string(*manifest.find("dependencies")), R"({"semver":"7.6.3"})");
  EXPECT_EQ(json::to_string(*manifest.find("bin")), R"({"semver-rs":"bin/semver"})");
  EXPECT_EQ(manifest.find("license")->as_string(), "ISC");
  EXPECT_TRUE(fs::is_regular_file(out / ".github/workflows/semver-rs-npm.yml"));

  // Packed and installed offline beside the pinned semver: with install scripts the command is
  // the binary itself, without them the Node launcher that starts it; ZELVANE_MODE=old runs the
  // original through the launcher. Every way answers as semver does.
  const fs::path project = scratch.path() / "project";
  const BinaryRun pack = run_shell(fmt::format(
      "set -e; mkdir -p {0}/tarballs; cd {1}; npm pack . --pack-destination {0}/tarballs "
      ">/dev/null 2>&1; npm pack ./npm/linux-x64-gnu --pack-destination {0}/tarballs >/dev/null "
      "2>&1; cd {2}; npm pack . --pack-destination {0}/tarballs >/dev/null 2>&1",
      project.string(), out.string(), (repo / "node_modules/semver").string()));
  ASSERT_EQ(pack.exit_code, 0) << pack.err;
  for (const bool scripts : {true, false}) {
    const fs::path where = project / (scripts ? "with-scripts" : "without-scripts");
    write_file(where / "package.json", "{\"name\": \"project\", \"version\": \"1.0.0\"}\n");
    const BinaryRun install = run_shell(fmt::format(
        "cd {0} && npm install --offline --no-audit --no-fund {1} ../tarballs/semver-7.6.3.tgz "
        "../tarballs/semver-rs-linux-x64-gnu-7.6.3.tgz ../tarballs/semver-rs-7.6.3.tgz",
        where.string(), scripts ? "" : "--ignore-scripts"));
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    const std::string command = (where / "node_modules/.bin/semver-rs").string();
    EXPECT_EQ(
        read_file(where / "node_modules/semver-rs/bin/semver").starts_with("#!/usr/bin/env node\n"),
        !scripts);
    BinaryOptions options;
    options.cwd = where;
    const BinaryRun range =
        run_program(command, {"-r", "^1.0.0", "1.2.3", "2.0.0", "0.9.0"}, options);
    EXPECT_EQ(range.exit_code, 0) << range.err;
    EXPECT_EQ(range.out, "1.2.3\n");
    const BinaryRun none = run_program(command, {"-r", "^3.0.0", "1.2.3"}, options);
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.out, "");
    if (!scripts) {
      options.env["ZELVANE_MODE"] = "old";
      EXPECT_EQ(run_program(command, {"-i", "minor", "1.2.3"}, options).out, "1.3.0\n");
    }
  }
}

}  // namespace
}  // namespace zelvane::testing
