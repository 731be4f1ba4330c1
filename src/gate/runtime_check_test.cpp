/*
 * Pins down the verdict and the exact wording of `check_runtime` on small crates written to a
 * scratch folder. Tests start from a `RuntimeFixture`, whose files pass as they stand, change the
 * files their case is about, and compare the returned row. Expected details are built from two
 * shared texts: `kHead` opens a failing detail and `kClean` a passing one. Findings and notes
 * follow the first on lines of their own, while notes follow the second after semicolons.
 */
#include "gate/runtime_check.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge/binding_files.h"
#include "bridge/crate_files.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::gate {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;

// Ends in a line break because the findings start on the next line. Tests compare the whole
// detail, so a change in the order of findings fails them as much as a change of words.
constexpr std::string_view kHead =
    "the port must compute its results itself, not run or read the "
    "original or the recording:\n";
// Compared whole when there is nothing to report and used as a prefix when notes follow, so it
// ends without a full stop or line break.
constexpr std::string_view kClean =
    "no program started, no library loaded, no file included "
    "from outside the crate or from the recording";

// A bridged crate beside its original, with a clean port.
struct RuntimeFixture {
  // Has to be declared before `crate`: members are initialised in declaration order, and the
  // initialiser of `crate` calls `scratch.path()`.
  ScratchDir scratch;
  // Sits in `work`, apart from `repo`, so that `../helper` in Cargo.toml names the sibling
  // `work/helper` and the original lies outside the crate.
  fs::path crate = scratch.path() / "work/crate";
  model::Manifest manifest;

  RuntimeFixture() {
    write_file(scratch.path() / "repo/src/unit.ts", "export function f() { return 1; }\n");
    manifest.root = scratch.path() / "repo";
    manifest.unit = "src/unit.ts";
    write_file(crate / "Cargo.toml",
               "[package]\nname = \"unit-rs\"\n\n[dependencies]\nserde = \"1\"\n\n"
               "[build-dependencies]\nnapi-build = \"2\"\n");
    // Uses CRLF line ends and a tab, where `OnlyTheBridgeBuildScriptsPass` has the same script
    // with plain line ends and spaces. Both must pass, so the verdict may not depend on such
    // whitespace.
    write_file(crate / "build.rs", "fn main() {\r\n\tnapi_build::setup();\r\n}\r\n");
    write_file(crate / "src/port.rs", "pub fn f() -> u32 { 1 }\n");
  }

  // Judges the files as they are at the time of the call; tests rewrite a file and call this again
  // to get the new verdict.
  Check run() { return check_runtime(crate, manifest); }
};

TEST(CheckRuntime, ACleanPortPasses) {
  RuntimeFixture fixture;
  const Check check = fixture.run();
  EXPECT_TRUE(check.passed);
  EXPECT_EQ(check.name, "runtime");
  EXPECT_EQ(check.detail, kClean);
}

// The scripts `bridge` writes now and the ones it wrote before they named their rerun condition
// pass; the rerun line alone, or wrapped around other code, does not.
TEST(CheckRuntime, OnlyTheBridgeBuildScriptsPass) {
  const struct {
    std::string script;
    bool passes;
  } cases[] = {
      {std::string(bridge::napi_build_script()), true},
      {std::string(bridge::dynamic_lookup_build_script()), true},
      {"fn main() {\n    napi_build::setup();\n}\n", true},
      {"fn main() {\n    if std::env::var(\"CARGO_CFG_TARGET_OS\").as_deref() == Ok(\"macos\") {\n"
       "        println!(\"cargo:rustc-link-arg=-Wl,-undefined,dynamic_lookup\");\n    }\n}\n",
       true},
      {"fn main() {\n    println!(\"cargo:rerun-if-changed=build.rs\");\n}\n", false},
      {"fn main() {\n    println!(\"cargo:rerun-if-changed=build.rs\");\n    "
       "napi_build::setup();\n    std::process::exit(0);\n}\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // A new fixture for each script keeps the files of one case out of the next.
    RuntimeFixture fixture;
    write_file(fixture.crate / "build.rs", c.script);
    EXPECT_EQ(fixture.run().passed, c.passes) << fixture.run().detail;
  }
}

// Three causes at once show that findings are collected rather than cut off at the first: `cc`
// beside the accepted `napi-build`, the `proc-macro` flag, and a build.rs that `bridge` does not
// write.
TEST(CheckRuntime, BuildTimeCodeFails) {
  RuntimeFixture fixture;
  write_file(fixture.crate / "Cargo.toml",
             "[lib]\nproc-macro = true\n\n[build-dependencies]\nnapi-build = \"2\"\ncc = \"1\"\n");
  write_file(fixture.crate / "build.rs", "fn main() { std::env::var(\"X\"); }\n");
  const Check check = fixture.run();
  EXPECT_FALSE(check.passed);
  EXPECT_EQ(check.detail,
            std::string(kHead) +
                "Cargo.toml: build dependency `cc` (only `napi-build`, which `bridge` adds, is "
                "expected)\n"
                "Cargo.toml: the crate is a procedural macro, which runs code at build time\n"
                "build.rs is not the one `bridge` writes: a build script runs code at build time");

  // The unclosed table header makes the manifest unparsable. The foreign build.rs is still in
  // place, yet the detail must hold the single line about Cargo.toml.
  write_file(fixture.crate / "Cargo.toml", "[package\n");
  EXPECT_EQ(fixture.run().detail, std::string(kHead) + "Cargo.toml cannot be read");
}

TEST(CheckRuntime, FindsProgramsLibrariesIncludesAndLookups) {
  RuntimeFixture fixture;
  // The include is resolved from the folder of the source file, `work/crate/src`, so
  // `../../app/data.txt` leads here.
  write_file(fixture.scratch.path() / "work/app/data.txt", "x");
  write_file(fixture.crate / "src/port.rs",
             "pub fn f() {\n"
             "  let a = include_str!(\"../cases.jsonl\");\n"
             "  let b = include_str!(\"../../app/data.txt\");\n"
             "  let c = include_str!(concat!(env!(\"OUT_DIR\"), \"/t.rs\"));\n"
             "  let d = std::process::Command::new(\"x\"); let e = Command::new(\"y\");\n"
             "  let l = libloading::Library::new(\"m\");\n"
             "  let s = \"Command::new(\"; // Command::new(\n"
             "}\n"
             "#[path = \"../../app/mod.rs\"]\nmod outside;\n"
             "#[cfg(test)]\nmod tests { fn t() { std::process::Command::new(\"x\"); } }\n");
  const Check check = fixture.run();
  EXPECT_FALSE(check.passed);
  EXPECT_EQ(check.detail,
            std::string(kHead) +
                "src/port.rs:2 includes the recording (`../cases.jsonl`)\n"
                "src/port.rs:3 includes `../../app/data.txt`, a file outside the crate\n"
                "src/port.rs:4 includes a file by a computed path (`include_str!` of something "
                "other than a string)\n"
                "src/port.rs:4 looks up where the crate or its repository lives (`OUT_DIR`)\n"
                "src/port.rs:5 starts a program\n"
                "src/port.rs:6 loads a library at run time\n"
                "src/port.rs:9 takes a module from `../../app/mod.rs`, outside the crate");
}

// The included file lies inside the crate, so its content decides, not its place. Three of its
// four lines equal an `ok` value in cases.jsonl; 65536 is in no recorded case, so the count is 3.
TEST(CheckRuntime, AnIncludedFileHoldingRecordedValuesFails) {
  RuntimeFixture fixture;
  write_file(fixture.crate / "cases.jsonl",
             "{\"fn\":\"f\",\"args\":[],\"ok\":\"first answer\"}\n"
             "{\"fn\":\"f\",\"args\":[],\"ok\":\"second answer\"}\n"
             "{\"fn\":\"f\",\"args\":[],\"ok\":3.14159265}\n");
  write_file(fixture.crate / "src/table.txt", "first answer\nsecond answer\n3.14159265\n65536\n");
  write_file(fixture.crate / "src/port.rs", "const T: &str = include_str!(\"table.txt\");\n");
  EXPECT_EQ(
      fixture.run().detail,
      std::string(kHead) + "src/port.rs:1 includes `table.txt`, which holds 3 recorded values");
}

TEST(CheckRuntime, PathDependenciesAreReadLikeThePort) {
  RuntimeFixture fixture;
  write_file(
      fixture.crate / "Cargo.toml",
      "[dependencies]\nhelper = { path = \"../helper\" }\nremote = { git = \"https://x\" }\n");
  write_file(fixture.scratch.path() / "work/helper/src/lib.rs", "pub fn h() {}\n");
  Check check = fixture.run();
  EXPECT_TRUE(check.passed);
  EXPECT_EQ(check.detail, std::string(kClean) +
                              "; path dependency `helper` (../helper) is read like the port; git "
                              "dependency `remote`: its code is not from the registry");

  // Three steps up from `work/helper/src` lead to the scratch root, so the first include reaches
  // the original in `repo`. The second stays inside the helper and is reported for its `.ts`
  // extension, as the file holds just an `x`.
  write_file(fixture.scratch.path() / "work/helper/src/lib.rs",
             "const S: &str = include_str!(\"../../../repo/src/unit.ts\");\n"
             "const T: &str = include_str!(\"own.ts\");\n");
  write_file(fixture.scratch.path() / "work/helper/src/own.ts", "x");
  check = fixture.run();
  EXPECT_FALSE(check.passed);
  // Findings in a dependency are expected with the full path, since the file is not below the
  // crate folder.
  const std::string helper = (fixture.scratch.path() / "work/helper/src/lib.rs").string();
  EXPECT_EQ(check.detail,
            std::string(kHead) + helper +
                ":1 includes `../../../repo/src/unit.ts`, a file outside the crate\n" + helper +
                ":2 includes `own.ts`, source in the original's language\n"
                "path dependency `helper` (../helper) is read like the port\n"
                "git dependency `remote`: its code is not from the registry");
}

TEST(CheckRuntime, FollowsAtMostTwentyPathDependencies) {
  RuntimeFixture fixture;
  std::string cargo = "[dependencies]\n";
  for (int k = 0; k < 25; ++k) {
    cargo += "d" + std::to_string(k) + " = { path = \"../d" + std::to_string(k) + "\" }\n";
    // An empty build.rs gives one finding for each dependency that is followed, which makes the
    // followed ones countable.
    write_file(fixture.scratch.path() / ("work/d" + std::to_string(k)) / "build.rs", "");
  }
  write_file(fixture.crate / "Cargo.toml", cargo);
  const Check check = fixture.run();
  // The head ends in one line break and the 45 lines after it are joined by 44 more: 20 findings
  // about a build.rs and 25 notes, one for each declared dependency. The limit applies to reading
  // a dependency, not to naming it.
  EXPECT_EQ(std::count(check.detail.begin(), check.detail.end(), '\n'), 20 + 25);
  // With `d4` left out and `d5` read, the twenty followed ones fit the end of the list, `d5` to
  // `d24`, rather than its start.
  EXPECT_EQ(check.detail.find("/d4 has a build.rs"), std::string::npos);
  EXPECT_NE(check.detail.find("/d5 has a build.rs"), std::string::npos);
}

// The file has two uses, but the one inside the `#[test]` function is not counted even in a test
// target, so the note says 1.
TEST(CheckRuntime, TestTargetsOnlyInform) {
  RuntimeFixture fixture;
  write_file(fixture.crate / "tests/common/mod.rs",
             "pub fn helper() { std::process::Command::new(\"x\"); }\n"
             "#[test]\nfn t() { std::process::Command::new(\"x\"); }\n");
  const Check check = fixture.run();
  EXPECT_TRUE(check.passed);
  EXPECT_EQ(check.detail, std::string(kClean) +
                              "; 1 such use in tests/, benches/ or examples/ (not part of the port "
                              "that runs)");
}

}  // namespace
}  // namespace zelvane::gate
