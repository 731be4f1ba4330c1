/*
 * Checks the scan for lines that start another program, first on bare strings and then as a gate
 * row over a crate on disk. The string cases compare complete finding lists, so an extra finding
 * fails as much as a wrong label. The row cases write an original and a port into a scratch
 * folder, since whether a marker excuses a port line depends on what the original's source does.
 */
#include "gate/spawns_check.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::gate {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;

TEST(FindSpawns, NamesTheFirstPatternOfEachUnexcusedLine) {
  struct Case {
    std::string text;
    std::vector<SpawnFinding> findings;
  };
  const Case cases[] = {
      {"let out = std::process::Command::new(\"node\").output()?;", {{1, "std::process::Command"}}},
      {"use std::process::{Command, Stdio};", {{1, "std::process::Command"}}},
      {"let c = Command::new(\"git\");", {{1, "Command::new"}}},
      {"tokio::process::Command::new(\"x\");", {{1, "std::process::Command"}}},
      {"let o = async_std::process::Command;", {{1, "std::process::Command"}}},
      {"use async_process::Child;", {{1, "an async process crate"}}},
      {"duct::cmd(\"x\")", {{1, "a shell helper crate"}}},
      {"cmd!(sh, \"ls\")", {{1, "a shell helper macro"}}},
      {"unsafe { libc::fork() }\nlibc::execvp(a, b)", {{1, "libc"}, {2, "libc"}}},
      {"// SPAWNS: the original shells out to git here\nCommand::new(\"git\");", {}},
      {"// SPAWNS: the original runs git\n// and reads its output\nCommand::new(\"git\");", {}},
      {"// SPAWNS: the original runs git\n\nCommand::new(\"git\");", {{3, "Command::new"}}},
      {"Command::new(\"git\"); // SPAWNS: as the original does", {}},
      {"let s = \"Command::new(\";\n// Command::new(\n/* Command::new( */", {}},
      {"#[cfg(test)]\nmod tests {\n fn t() { Command::new(\"x\"); }\n}", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(find_spawns(c.text), c.findings) << c.text;
}

// `scratch` is declared first because the initializer of `crate` reads it, and members are
// initialized in declaration order.
struct SpawnsFixture {
  ScratchDir scratch;
  fs::path crate = scratch.path() / "crate";
  model::Manifest manifest;

  explicit SpawnsFixture(const std::string& original) {
    write_file(scratch.path() / "repo/src/unit.ts", original);
    manifest.root = scratch.path() / "repo";
    manifest.unit = "src/unit.ts";
  }
};

// The same port text is judged twice, so only the original decides the outcome: one that imports
// `child_process` makes the marker count, a plain function does not.
TEST(CheckSpawns, AMarkerCountsOnlyWhenTheOriginalStartsProcesses) {
  const std::string port =
      "pub fn f() {}\n"
      "// SPAWNS: the original shells out to git here\n"
      "pub fn g() { std::process::Command::new(\"git\"); }\n";
  SpawnsFixture spawning("import { execSync } from 'child_process';\n");
  write_file(spawning.crate / "src/port.rs", port);
  Check check = check_spawns(spawning.crate, spawning.manifest);
  EXPECT_TRUE(check.passed);
  EXPECT_EQ(check.name, "spawns");
  EXPECT_EQ(check.detail, "the port starts no other program");

  SpawnsFixture pure("export function f() { return 1; }\n");
  write_file(pure.crate / "src/port.rs", port);
  check = check_spawns(pure.crate, pure.manifest);
  EXPECT_FALSE(check.passed);
  EXPECT_EQ(check.detail,
            "the port starts another program: std::process::Command (src/port.rs:3). A port that "
            "runs the original for its answer is not a port. Where the original starts that "
            "process too, mark the line `// SPAWNS: <why>`; that counts only when the original's "
            "source starts processes");
}

TEST(CheckSpawns, ListsFindingsOfThePortsOwnFilesInOrder) {
  SpawnsFixture fixture("export function f() { return 1; }\n");
  std::string twelve(11, '\n');
  write_file(fixture.crate / "src/port.rs",
             twelve + "let o = std::process::Command::new(\"x\");\n");
  write_file(fixture.crate / "src/port/io.rs", "\n\nCommand::new(\"y\");\n");
  // Neither this file nor the one under `tests` may be listed; the expected text closes the list
  // right after `src/port.rs:12`.
  write_file(fixture.crate / "src/lib.rs", "Command::new(\"generated\");\n");
  write_file(fixture.crate / "tests/it.rs", "Command::new(\"test\");\n");
  const Check check = check_spawns(fixture.crate, fixture.manifest);
  EXPECT_FALSE(check.passed);
  // Compared component by component, `port` sorts before `port.rs`, so `src/port/io.rs` leads. A
  // plain string comparison would put `.` before `/` and reverse the two.
  EXPECT_TRUE(check.detail.starts_with(
      "the port starts another program: Command::new (src/port/io.rs:3), std::process::Command "
      "(src/port.rs:12). "))
      << check.detail;
}

}  // namespace
}  // namespace zelvane::gate
