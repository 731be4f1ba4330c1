/*
 * Tests the scrubber, the footprint, the blocker scan and the file listing, on literal strings and
 * small scratch trees. Findings are compared as whole lists, so a changed message, an extra
 * finding or another order fails the test. Inputs that must not be reported stand next to those
 * that must, often on neighbouring lines of one source.
 */
#include "lift/lift_blockers.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::front_door {
namespace {

namespace fs = std::filesystem;
using ::zelvane::testing::ScratchDir;
using ::zelvane::testing::write_file;

TEST(LiftBlockers, ScrubKeepsLinesAndDropsComments) {
  struct Case {
    const char* text;
    const char* kept;
    const char* blank;
  };
  // Each row is run twice, once with strings kept and once with them emptied. The rows cover a
  // nested comment that spans a line, an escaped quote, a quote as a character, a lifetime, and
  // raw strings with and without hashes. In the last row the `r` of `for` must not be read as a
  // raw prefix.
  const Case cases[] = {
      {"a // x\nb", "a \nb", "a \nb"},
      {"a /* x /* y */\n z */ b", "a \n b", "a \n b"},
      {"f(\"o//\\\"k\")", "f(\"o//\\\"k\")", "f(\"\")"},
      {"'\"' \"s\"", "'\"' \"s\"", "'\"' \"\""},
      {"'\\'' x", "'\\'' x", "'\\'' x"},
      {"fn f<'a>(x: &'a str)", "fn f<'a>(x: &'a str)", "fn f<'a>(x: &'a str)"},
      {"r#\"original::\n\"# b\"c\"", "r#\"original::\n\"# b\"c\"", "\n\"\" b\"\""},
      {"br\"x\" for\"y\"", "br\"x\" for\"y\"", "\"\" for\"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scrub_rust_source(c.text, true), c.kept) << c.text;
    EXPECT_EQ(scrub_rust_source(c.text, false), c.blank) << c.text;
  }
}

TEST(LiftBlockers, FootprintAndProgramStems) {
  ScratchDir dir;
  write_file(dir.path() / "dist/cli.js", "");
  // `dist/cli.js` exists and so is an entry point and a program. `missing.js` is not on disk and
  // stays a program only. `--port` is dropped, but its value `3000` is kept.
  const OriginalFootprint footprint =
      original_footprint(dir.path(), {"node", "dist/cli.js", "--port", "3000", "missing.js"});
  EXPECT_EQ(footprint.entry_points, (std::vector<std::string>{"dist/cli.js"}));
  EXPECT_EQ(footprint.programs, (std::vector<std::string>{"node", "cli", "3000", "missing"}));
  EXPECT_EQ(program_stem("/usr/bin/Python3.12").value_or("-"), "python3");
  // A name made of a leading dot and no further dot is all stem.
  EXPECT_EQ(program_stem(".bashrc").value_or("-"), ".bashrc");
  EXPECT_FALSE(program_stem(".."));
}

TEST(LiftBlockers, FindsWhatLeadsBackToTheOriginal) {
  ScratchDir dir;
  const fs::path app = dir.path() / "app";
  // `PyO3` differs in case and `pyo3-log` is a longer key, so the one expected dependency finding
  // comes from the `pyo3` under `[dev-dependencies]`.
  write_file(app / "Cargo.toml",
             "[package]\nname = \"app\"\n[dependencies]\nPyO3 = \"1\"\npyo3-log = \"1\"\n"
             "[dev-dependencies]\npyo3 = \"1\"\n");
  write_file(app / "src/main.rs",
             "use std::process::{Stdio, Command};\n"                            // 1
             "// Command::new(\"python\") in a comment\n"                       // 2
             "fn a() { Command::new(\"git\"); }\n"                              // 3
             "fn b() { Command::new(\n  \"/usr/bin/python3\"); }\n"             // 4-5
             "fn c(p: &str) { Command::new(p); }\n"                             // 6
             "fn d() { original::run(); let _ = \"original::\"; }\n"            // 7
             "fn e() { let _ = \"original::\"; }\n"                             // 8
             "fn f() { env!(\"CARGO_MANIFEST_DIR\"); }\n"                       // 9
             "fn g() { concat!(env!(\"CARGO_MANIFEST_DIR\"), \"/..\"); }\n"     // 10
             "fn h() { open(\"../dist/cli.js\"); open(\"dist/cli.js\"); }\n");  // 11
  // Lies outside `src`, so its `original::` call must not appear among the findings.
  write_file(app / "target/debug/x.rs", "original::x();\n");
  // `repo` stays empty here, which must not make every line count as a path into the repository.
  OriginalFootprint footprint;
  footprint.entry_points = {"dist/cli.js"};
  footprint.programs = {"node", "cli"};
  const LiftFindings findings = check_lift_blockers(footprint, {app});
  EXPECT_EQ(
      findings.blockers,
      (std::vector<std::string>{
          "app: depends on `pyo3`, which runs an interpreter or another process: the lifted "
          "binary has to answer in Rust",
          "app/src/main.rs:4: starts `/usr/bin/python3`, the original's interpreter or program: "
          "a front door that shells out to the original is not Rust",
          "app/src/main.rs:6: spawns a process whose program is not a string literal (`fn c(p: "
          "&str) { Command::new(p); } fn d() { original::run(); let _ = \"original::\"; } fn e() "
          "{ let _ = \"original::\"; }`), so the lift cannot tell it is not the original",
          "app/src/main.rs:7: still calls `original::`: answer the case in Rust",
          "app/src/main.rs:10: builds a path into the repository the original lives in: the "
          "lifted binary must not read it",
          "app/src/main.rs:11: names the original's entry point `dist/cli.js`",
      }));
  EXPECT_EQ(findings.notes,
            (std::vector<std::string>{
                "app/src/main.rs:3: starts the process `git`: the lifted binary needs it "
                "installed (the original hidden replay below ran it)"}));

  // Imported and never called: one blocker at line 1.
  const fs::path unit = dir.path() / "unit";
  // There is no `Cargo.toml` in this crate; the scan goes on to the sources without it.
  write_file(unit / "src/lib.rs", "use std::process::{Command, Stdio};\n");
  EXPECT_EQ(check_lift_blockers(footprint, {unit}).blockers,
            (std::vector<std::string>{
                "unit/src/lib.rs:1: spawns a process whose program is not a string literal (`use "
                "std::process::Command`), so the lift cannot tell it is not the original"}));
  EXPECT_TRUE(check_lift_blockers(footprint, {}).blockers.empty());
}

TEST(LiftBlockers, CrateFilesSkipTopLevelBuildFoldersAndLinks) {
  ScratchDir dir;
  write_file(dir.path() / "b.rs", "");
  // A `target` below another folder is listed, while the one directly under the root is not.
  write_file(dir.path() / "a/target/x.rs", "");
  write_file(dir.path() / "target/y.rs", "");
  write_file(dir.path() / ".git/HEAD", "");
  // Points to a regular file, so it would show up in the list if links were followed.
  fs::create_symlink(dir.path() / "b.rs", dir.path() / "link.rs");
  EXPECT_EQ(list_crate_files(dir.path()),
            (std::vector<fs::path>{dir.path() / "a/target/x.rs", dir.path() / "b.rs"}));
}

}  // namespace
}  // namespace zelvane::front_door
