/*
 * Tests the version parsers and text helpers on plain strings, and the probes on small shell
 * scripts that stand in for the real tools. The `FakeTools` fixture puts its folder of scripts
 * first on PATH, so a script wins over an installed tool of the same name. Tests of a tool that
 * cannot be found set PATH to an empty folder instead. The minimums and install commands expected
 * here come from the toolchain table, so a change there has to be made here too.
 */
#include "process/probes.h"

#include <gtest/gtest.h>

#include "process/process.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::process {
namespace {

using testing::ScopedEnv;
using testing::ScratchDir;

const ToolchainEntry& entry_named(std::string_view name) {
  for (const auto& entry : toolchain_table()) {
    if (entry.name == name) return entry;
  }
  // A name that is not in the table ends the test at once.
  throw std::runtime_error("no entry");
}

// A folder of fake tools, put in front of PATH for the life of the fixture.
class FakeTools : public ::testing::Test {
 protected:
  // `path_` is built from `dir_` and so must stay declared after it: members are constructed in
  // the order of their declaration. The system folders stay on PATH for the programs that a script
  // may call.
  FakeTools() : path_("PATH", dir_.path().native() + ":/usr/bin:/bin") {}
  // Calling it again with the same name changes what that tool does, as several tests do halfway
  // through.
  void tool(const std::string& name, const std::string& body) {
    testing::write_script(dir_.path() / name, "#!/bin/sh\n" + body);
  }
  ScratchDir dir_;
  ScopedEnv path_;
};

TEST(ToolVersion, ReadsTheFirstVersionOfALine) {
  struct Case {
    std::string line;
    std::optional<ToolVersion> want;
  };
  // The later rows hold the edge cases: an empty part between dots reads as 0, whatever follows
  // the third part is ignored, and a major above 4294967295 gives no version at all.
  const Case cases[] = {
      {"v22.6.0", ToolVersion{22, 6, 0}},
      {"cargo 1.95.0 (f2d3ce0bd 2026-03-21)", ToolVersion{1, 95, 0}},
      {"go version go1.22.3 linux/amd64", ToolVersion{1, 22, 3}},
      {"Python 3.9", ToolVersion{3, 9, 0}},
      {"ruby 2", ToolVersion{2, 0, 0}},
      {"Apple Swift version 5.10 (swiftlang-5.10.0.13)", ToolVersion{5, 10, 0}},
      {"Swift version 6.0.1 (swift-6.0.1-RELEASE)", ToolVersion{6, 0, 1}},
      {"PHP 8.3.1..x", ToolVersion{8, 3, 1}},
      {"1..4", ToolVersion{1, 0, 4}},
      {"no digits", std::nullopt},
      {"99999999999.1", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(probe_swift_version(c.line), c.want) << c.line;
  EXPECT_EQ(parse_java_version("java version \"1.8.0_381\""), (ToolVersion{8, 0, 0}));
  EXPECT_EQ(parse_java_version("openjdk version \"21.0.2\" 2024-01-16"), (ToolVersion{21, 0, 2}));
}

TEST(Probes, LastLinesAndQuoting) {
  std::string forty;
  for (int i = 1; i <= 40; ++i)
    forty += "line " + std::to_string(i) + "\r\n";
  std::string want;
  for (int i = 26; i <= 40; ++i)
    want += (i > 26 ? "\n" : "") + ("line " + std::to_string(i));
  EXPECT_EQ(last_lines(forty), want);
  EXPECT_EQ(last_lines("a\nb"), "a\nb");
  EXPECT_EQ(last_lines(""), "");
  EXPECT_EQ(quote_if_spaces("/opt/my tools/x"), "\"/opt/my tools/x\"");
  EXPECT_EQ(quote_if_spaces("/opt/tools/x"), "/opt/tools/x");
}

TEST(Probes, MissingToolHintReadsTheSpawnError) {
  // Gives the hint for the error that starting `command` throws. "(started)" stands for a command
  // that ran after all, so that this is not mistaken for an error without a hint.
  const auto hint_for = [](Command command) -> std::optional<std::string> {
    try {
      run_inherit(command, kShortRunTimeout);
    } catch (const Error& e) {
      return missing_tool_hint(e);
    }
    return "(started)";
  };
  const ScratchDir empty;
  // With an empty folder as PATH, node is missing even on a machine that has it.
  EXPECT_EQ(hint_for(Command("node").set_env("PATH", empty.path())),
            "install `node` with `fnm install 24 && fnm default 24`, or run `zelvane doctor`");
  // This name has no install command, so the hint can only point to the doctor.
  EXPECT_EQ(hint_for(Command("zelvane-no-such-tool")),
            "run `zelvane doctor` for how to install `zelvane-no-such-tool`");
  // `sh` exists but the working folder does not, so the start fails without the program being
  // missing.
  EXPECT_EQ(hint_for(Command("sh").current_dir(empty.path() / "gone")),
            "run `zelvane doctor` and check that the build tool can run");
  EXPECT_EQ(missing_tool_hint(Error("something else")), std::nullopt);
}

TEST_F(FakeTools, NodeVersionsAgainstTheMinimum) {
  struct Case {
    std::string version;
    std::string detail;
    ToolStatus status;
  };
  // One row for each outcome: below the minimum, exactly at it (accepted, with the note for
  // versions up to 23), past the note, and a line without a version, which is trimmed and
  // accepted.
  const Case cases[] = {
      {"v20.11.0", "v20.11.0; zelvane needs 22.6+", ToolStatus::Outdated},
      {"v22.6.0", "v22.6.0; works, but `profile` through `npx` or `npm run` may need Node 24",
       ToolStatus::Ok},
      {"v24.1.0", "v24.1.0", ToolStatus::Ok},
      {"  no version here  ", "no version here", ToolStatus::Ok},
  };
  for (const auto& c : cases) {
    tool("node", "echo '" + c.version + "'\n");
    const ToolCheck check = check_toolchain(entry_named("node"));
    EXPECT_EQ(check.name, "node");
    EXPECT_EQ(check.detail, c.detail);
    EXPECT_EQ(check.status, c.status);
    EXPECT_EQ(check.hint.has_value(), c.status == ToolStatus::Outdated);
  }
}

TEST_F(FakeTools, JavaIsReadFromStandardError) {
  tool("java", "echo 'java version \"1.8.0_381\"' >&2\n");
  const ToolCheck check = check_toolchain(entry_named("java"));
  // 1.8.0 is read as 8.0.0, below 17, while the detail quotes the line as java printed it.
  EXPECT_EQ(check.detail, "java version \"1.8.0_381\"; zelvane needs 17.0+");
  EXPECT_EQ(check.status, ToolStatus::Outdated);
  EXPECT_EQ(check.hint, "sudo apt install openjdk-21-jdk");
  EXPECT_EQ(tool_status_word(check.status), "outdated");
}

TEST_F(FakeTools, MissingOrFailingToolsAreMissing) {
  // A script that fails, rather than no script, since a real ruby in /usr/bin would otherwise be
  // found.
  tool("ruby", "exit 1\n");
  const ToolCheck ruby = check_toolchain(entry_named("ruby"));
  EXPECT_EQ(ruby.detail, "`ruby` not found or did not run");
  EXPECT_EQ(ruby.status, ToolStatus::Missing);
  EXPECT_EQ(ruby.hint, "sudo apt install ruby-full");

  tool("ruby", "echo 'ruby 2.7.4p191'\n");
  // Both notes are expected in this order: the minimum first, then the one for Ruby 2.
  EXPECT_EQ(check_toolchain(entry_named("ruby")).detail,
            "ruby 2.7.4p191; zelvane needs 3.0+; magnus/rb-sys extensions do not build on Ruby 2");
}

TEST_F(FakeTools, PhpNeedsItsFfiExtension) {
  struct Case {
    std::string modules;
    std::string detail;
    ToolStatus status;
  };
  // The spaces and capitals of ' FFI ' check that a module's name is trimmed and compared without
  // regard to case.
  const Case cases[] = {
      {"echo '[PHP Modules]'; echo ' FFI '; echo json", "PHP 8.3.1 (cli) (FFI loaded)",
       ToolStatus::Ok},
      {"echo '[PHP Modules]'; echo json", "PHP 8.3.1 (cli); FFI extension not loaded",
       ToolStatus::Missing},
      {"exit 1", "PHP 8.3.1 (cli); could not check the FFI extension (`php -m` failed)",
       ToolStatus::Missing},
  };
  for (const auto& c : cases) {
    // The script answers `-m` with the modules and any other call with the version, as the check
    // runs php twice.
    tool("php", "if [ \"$1\" = -m ]; then " + c.modules + "; else echo 'PHP 8.3.1 (cli)'; fi\n");
    const ToolCheck check = check_toolchain(entry_named("php"));
    EXPECT_EQ(check.detail, c.detail);
    EXPECT_EQ(check.status, c.status);
    if (c.status == ToolStatus::Missing) {
      EXPECT_EQ(check.hint,
                "enable `extension=ffi` (and `extension_dir=\"ext\"`) in the `php.ini` shown by "
                "`php --ini`");
    }
  }
}

TEST_F(FakeTools, CargoRunsInTheCrateWithTheSharedTarget) {
  // The script repeats its arguments and the target folder on standard error, which makes them
  // visible in the detail; "ignored" goes to standard output and must not appear there. The
  // crate's folder need not exist, as the script never opens it.
  tool("cargo", "echo \"$@\" >&2; echo \"target $CARGO_TARGET_DIR\" >&2; echo ignored; exit 101\n");
  const CargoCheck check = cargo_in_crate("/work/crate", "/cache/target", "fmt", "--check");
  EXPECT_EQ(check.detail,
            "fmt --check --manifest-path /work/crate/Cargo.toml\ntarget /cache/target");
  EXPECT_FALSE(check.passed);
  // Exit code 101 is a failed check, not a missing tool, so no hint is due.
  EXPECT_EQ(check.hint, std::nullopt);

  tool("cargo", "exit 0\n");
  EXPECT_TRUE(cargo_in_crate("/work/crate", "/cache/target", "clippy", "--quiet").passed);
}

TEST(Probes, CargoThatCannotStartIsAFailedRowWithAHint) {
  const ScratchDir empty;
  // Not a `FakeTools` test, because that fixture keeps /usr/bin on PATH, where a real cargo could
  // be found.
  const ScopedEnv path("PATH", empty.path().native());
  const CargoCheck check = cargo_in_crate("/work/crate", "/cache/target", "test", "--quiet");
  EXPECT_EQ(
      check.detail,
      "`cargo` not found on PATH; install it with `install rustup from https://rustup.rs`, or "
      "run `zelvane doctor`");
  EXPECT_FALSE(check.passed);
  EXPECT_EQ(
      check.hint,
      "install `cargo` with `install rustup from https://rustup.rs`, or run `zelvane doctor`");
}

}  // namespace
}  // namespace zelvane::process
