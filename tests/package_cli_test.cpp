// `zelvane package` on a PyO3 crate bridged from python-slugify as published.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json/read.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(PackageCli, PlansRefusesThenLaysOutAPyo3Package) {
  const fs::path installed = source_path("deps/python-packages");
  if (!fs::is_directory(installed / "slugify") || !fs::is_directory(installed / "text_unidecode"))
    GTEST_SKIP() << "python-slugify is not installed in deps/python-packages: run "
                    "scripts/install-deps";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::create_directories(repo);
  for (const char* package : {"slugify", "text_unidecode"}) {
    fs::copy(installed / package, repo / package, fs::copy_options::recursive);
    fs::remove_all(repo / package / "__pycache__");
  }
  BinaryRun bridge = run_zelvane({"bridge", repo.string(), "slugify/slugify.py", "--force"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/slugify-rs";
  const fs::path out = crate / "package";

  // Bad versions are refused before the folder is looked at.
  for (const char* bad : {"1.2", "01.2.0", "1.2.0+build", "1.2.0-", "1.2.0-rc.01", "v1.2.0"}) {
    BinaryRun run =
        run_zelvane({"package", (scratch.path() / "nowhere").string(), "--version", bad});
    EXPECT_EQ(run.exit_code, 2) << bad;
    EXPECT_EQ(run.err, fmt::format("error: `{}` is not a valid package version (MAJOR.MINOR.PATCH, "
                                   "e.g. 1.2.0); pass --version\n",
                                   bad));
  }
  BinaryRun fallback = run_zelvane({"package", crate.string(), "--fallback", "x.js"});
  EXPECT_EQ(fallback.err, "error: --fallback is for napi crates; this is a PyO3 crate\n");

  // The stub still panics: a dry run lists the files, a real run is refused.
  BinaryRun dry = run_zelvane({"package", crate.string(), "--dry-run", "--version", "1.2.0-rc.1"});
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_TRUE(dry.out.starts_with(fmt::format(
      "Would write 11 files for slugify-rs@1.2.0-rc.1 in {}:\n  Cargo.toml\n", out.string())))
      << dry.out;
  EXPECT_NE(dry.out.find("  python/slugify/slugify/__init__.py\n  pyproject.toml\n  .gitignore\n  "
                         ".github/workflows/slugify-rs-wheels.yml\n"),
            std::string::npos)
      << dry.out;
  EXPECT_TRUE(
      dry.out.ends_with(fmt::format("The wheel installs `import slugify.slugify`.\nCI: "
                                    ".github/workflows/slugify-rs-wheels.yml assumes {} is "
                                    "the repository root; move it to the repository's "
                                    ".github/workflows/ and set `working-directory` to this "
                                    "folder.\nNothing was published.\n",
                                    out.string())))
      << dry.out;
  EXPECT_FALSE(fs::exists(out));
  BinaryRun refused = run_zelvane({"package", crate.string()});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_TRUE(refused.err.starts_with(fmt::format("error: {} is not a port yet: ", crate.string())))
      << refused.err;
  EXPECT_FALSE(fs::exists(out));

  // Once nothing panics, the package is written with its stamp.
  std::string port = read_file(crate / "src/port.rs");
  const size_t stub = port.find("unimplemented!(");
  ASSERT_NE(stub, std::string::npos);
  port.replace(stub, port.find('\n', stub) - stub, "Err(\"ported elsewhere\".to_string())");
  write_file(crate / "src/port.rs", port);
  BinaryRun run = run_zelvane({"package", crate.string(), "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json::Value report = json::parse(run.out);
  EXPECT_EQ(report.find("kind")->as_string(), "pyo3");
  EXPECT_EQ(report.find("module")->as_string(), "slugify.slugify");
  EXPECT_EQ(report.find("version")->as_string(), "0.1.0");
  EXPECT_EQ(report.find("platforms"), nullptr);
  const json::Array& notes = report.find("notes")->as_array();
  ASSERT_EQ(notes.size(), 5U);
  EXPECT_EQ(notes[0].as_string(),
            "No version found in the original package; using 0.1.0. Pass --version to set one.");
  EXPECT_EQ(notes[4].as_string(),
            "Not verified: the wheel was not built or run here, so the recorded cases were not "
            "replayed through it.");
  const std::string pyproject = read_file(out / "pyproject.toml");
  EXPECT_NE(pyproject.find("name = \"slugify-rs\"\nversion = \"0.1.0\"\n"), std::string::npos);
  EXPECT_NE(pyproject.find("module-name = \"slugify.slugify._native\"\n"), std::string::npos);
  EXPECT_NE(read_file(out / "Cargo.toml").find("[workspace]"), std::string::npos);
  EXPECT_EQ(read_file(out / "src/port.rs"), port);
  EXPECT_TRUE(fs::is_regular_file(out / "python/slugify/slugify/__init__.py"));
  EXPECT_TRUE(fs::is_regular_file(out / ".github/workflows/slugify-rs-wheels.yml"));
  EXPECT_NE(read_file(out / "zelvane-package.json").find("\"kind\": \"pyo3\""), std::string::npos);
}

// semver's identifiers module bridged as a wasm crate: the package needs the wasm build, and CLI
// front door options are refused.
TEST(PackageCli, WasmCrateNeedsItsBuild) {
  const fs::path installed = source_path("deps/npm-samples/node_modules/semver");
  if (!fs::is_directory(installed))
    GTEST_SKIP() << "semver is not installed in deps/npm-samples: run scripts/install-deps";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(installed, repo, fs::copy_options::recursive);
  BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "internal/identifiers.js", "--kind", "wasm"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/identifiers-rs";

  BinaryRun both = run_zelvane({"package", crate.string(), "--bin", "x", "--original", "y@1.0.0"});
  EXPECT_EQ(both.err,
            "error: --bin and --original are for CLI front doors (`rust/app`); this is a wasm "
            "crate\n");
  BinaryRun name = run_zelvane({"package", crate.string(), "--dry-run", "--name", "Semver-Ids"});
  EXPECT_EQ(name.err,
            "error: `Semver-Ids` is not a valid npm package name (lowercase, URL-safe); pass "
            "--name\n");
  BinaryRun unbuilt = run_zelvane({"package", crate.string(), "--dry-run"});
  EXPECT_EQ(unbuilt.exit_code, 2);
  EXPECT_EQ(unbuilt.err,
            fmt::format("error: no wasm build in {}/pkg; run `zelvane build {}` first\n",
                        crate.string(), crate.string()));
}

}  // namespace
}  // namespace zelvane::testing
