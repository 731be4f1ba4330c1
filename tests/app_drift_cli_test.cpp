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

TEST(AppDriftCli, ChangedOriginalOldPortAndNewExample) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  if (!fs::exists(source_path("deps/python-packages/slugify"))) {
    GTEST_SKIP() << "run scripts/install-deps";
  }
  ScratchDir scratch;
  const fs::path repo = fs::canonical(scratch.path()) / "repo";
  const fs::path cases = repo / "rust/app-cases";
  write_launcher(repo / "slugify", "");
  write_file(repo / "README.md",
             "# slugify\n\n```sh\nslugify \"Hello World\"\nslugify --separator _ \"Caf\u00e9 au "
             "lait\"\n```\n");
  const BinaryRun record =
      run_zelvane({"app", "record", repo.string(), "--no-traps", "--", "./slugify"});
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;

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

}  // namespace
}  // namespace zelvane::testing
