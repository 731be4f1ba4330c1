// `app drift` on a recording of a real command-line program, python-slugify's `slugify`: the
// original changes after it was recorded, a build keeps the old behaviour, and the documentation
// gains an example.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// A launcher that runs slugify from the installed packages with `options` before its arguments.
void write_launcher(const fs::path& path, const std::string& options) {
  write_file(path, "#!/bin/sh\nPYTHONPATH='" + source_path("deps/python-packages").string() +
                       "' exec python3 -m slugify " + options + "\"$@\"\n");
  fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
}

bool slugify_available() {
  return find_program("python3") && fs::exists(source_path("deps/python-packages/slugify"));
}

// A repository whose launcher `slugify` runs the package, recorded on the examples of its README.
void record_slugify(const fs::path& repo, const BinaryOptions& options = {}) {
  write_launcher(repo / "slugify", "");
  write_file(repo / "README.md",
             "# slugify\n\n```sh\nslugify \"Hello World\"\nslugify --separator _ \"Caf\u00e9 au "
             "lait\"\n```\n");
  const BinaryRun record =
      run_zelvane({"app", "record", repo.string(), "--no-traps", "--", "./slugify"}, options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
}

TEST(AppDriftCli, ChangedOriginalOldPortAndNewExample) {
  if (!slugify_available()) GTEST_SKIP() << "needs python3 and scripts/install-deps";
  ScratchDir scratch;
  const fs::path repo = fs::canonical(scratch.path()) / "repo";
  const fs::path cases = repo / "rust/app-cases";
  ASSERT_NO_FATAL_FAILURE(record_slugify(repo));

  // Nothing moved yet.
  BinaryRun drift = run_zelvane({"app", "drift", repo.string()});
  EXPECT_EQ(drift.exit_code, 0) << drift.out << drift.err;
  EXPECT_EQ(drift.out, "2 cases; build: none\nNo drift.\nReport: " +
                           (cases / "drift-report.md").string() + "\n");

  // The port is the old launcher; the original now cuts slugs at 11 characters, which changes
  // "cafe_au_lait" but not "hello-world", and its documentation shows one more example.
  const fs::path port = scratch.path() / "old-slugify";
  write_launcher(port, "");
  write_launcher(repo / "slugify", "--max-length 11 ");
  write_file(repo / "README.md",
             "# slugify\n\n```sh\nslugify \"Hello World\"\nslugify --separator _ \"Caf\u00e9 au "
             "lait\"\nslugify \"New Example\"\n```\n");

  drift = run_zelvane({"app", "drift", repo.string(), "--build", port.string()});
  EXPECT_EQ(drift.exit_code, 1) << drift.out << drift.err;
  EXPECT_EQ(drift.out, "2 cases; build: " + port.string() +
                           "\nChanged upstream:\n"
                           "- example-002-separator: stdout (original changed, port still old)\n"
                           "New examples, not recorded:\n- slugify 'New Example'\n"
                           "Report: " +
                           (cases / "drift-report.md").string() + "\n");
  const std::string report = read_file(cases / "drift-report.md");
  EXPECT_NE(report.find("Original: 1/2 cases match\n"), std::string::npos) << report;
  EXPECT_NE(report.find("### example-002-separator (original changed, port still old)\n\n"
                        "Arguments: `--separator _ 'Caf\u00e9 au lait'`\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("cafe_au_lait"), std::string::npos) << report;
  EXPECT_FALSE(fs::exists(cases / "replay-report.md"));

  // Without a build, the same change is the original's alone; --json carries no details.
  drift = run_zelvane({"app", "drift", repo.string(), "--json"});
  EXPECT_EQ(drift.exit_code, 1) << drift.err;
  const json::Value outcome = json::parse(drift.out);
  EXPECT_TRUE(outcome.find("build")->is_null());
  EXPECT_EQ(json::to_string(*outcome.find("changed")),
            R"([{"case":"example-002-separator","args":["--separator","_","Café au lait"],)"
            R"("fields":["stdout"],"verdict":"original changed"}])");
  EXPECT_EQ(drift.out.find("cafe_au_lai"), std::string::npos) << drift.out;
}

// Without --build, the front door crate in rust/app is built with cargo (the repository's root
// in ZELVANE_REPO, its own target folder) and replayed: here a front door that still runs the
// original as it was recorded.
TEST(AppDriftCli, BuildsTheFrontDoorWhenNoBuildIsGiven) {
  if (!slugify_available()) GTEST_SKIP() << "needs python3 and scripts/install-deps";
  ScratchDir scratch;
  const CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = fs::canonical(scratch.path()) / "repo";
  ASSERT_NO_FATAL_FAILURE(record_slugify(repo));
  write_launcher(repo / "old-slugify", "");
  write_launcher(repo / "slugify", "--max-length 11 ");
  write_file(repo / "rust/app/Cargo.toml",
             "[package]\nname = \"appdrift-front-door-rs\"\nversion = \"0.1.0\"\nedition = "
             "\"2021\"\n\n[workspace]\n");
  write_file(repo / "rust/app/src/main.rs",
             "fn main() {\n"
             "    let status = std::process::Command::new(concat!(env!(\"ZELVANE_REPO\"), "
             "\"/old-slugify\"))\n"
             "        .args(std::env::args().skip(1))\n"
             "        .status()\n"
             "        .expect(\"the original runs\");\n"
             "    std::process::exit(status.code().unwrap_or(1));\n"
             "}\n");

  const BinaryRun drift = run_zelvane({"app", "drift", repo.string(), "--json"}, cargo.options);
  ASSERT_EQ(drift.exit_code, 1) << drift.out << drift.err;
  const json::Value outcome = json::parse(drift.out);
  const fs::path binary = repo / "rust/app/target/debug/appdrift-front-door-rs";
  EXPECT_EQ(json::to_string(*outcome.find("build")), "[\"" + binary.string() + "\"]");
  EXPECT_TRUE(fs::is_regular_file(binary));
  EXPECT_EQ(outcome.find("failing")->as_array().size(), 0U) << drift.out;
  const json::Value& changed = outcome.find("changed")->as_array().at(0);
  EXPECT_EQ(changed.find("verdict")->as_string(), "original changed, port still old");
}

}  // namespace
}  // namespace zelvane::testing
