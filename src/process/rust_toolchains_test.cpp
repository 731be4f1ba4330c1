/*
 * Checks the path from cargo's output to the user's note in four steps: reading the refusal,
 * comparing versions and picking a toolchain, wording the note, and asking rustup. The first three
 * work on fixed strings and lists and start no process. The last puts a scratch folder at the
 * front of PATH and writes a shell script named rustup into it, so its answers do not depend on
 * the toolchains of the machine.
 */
#include "process/rust_toolchains.h"

#include <gtest/gtest.h>

#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::process {
namespace {

using testing::ScopedEnv;
using testing::ScratchDir;

// Runs one table of outputs through the parser; a case without a wanted pair must give no refusal
// at all.
TEST(RustVersionRefusal, IsReadFromCargosOwnWordings) {
  struct Case {
    std::string output;
    std::optional<std::pair<std::string, std::string>> want;  // needed, found
  };
  // In the case with several packages the newest version goes from 1.96 to 1.97 and stays there
  // when 1.60 follows. The line starting with `Either` ends the block, so the `rustc 1.95.0` in
  // the closing advice is not taken for a requirement.
  const Case cases[] = {
      // cargo 1.95 on a crate that asks for 1.97.
      {"error: rustc 1.95.0 is not supported by the following package:\n"
       "  pricing-rs@0.1.0 requires rustc 1.97\n\n",
       std::pair{"1.97", "1.95.0"}},
      // Several packages: the newest version asked for counts.
      {"    Updating crates.io index\n"
       "error: rustc 1.95.0 is not supported by the following packages:\n"
       "  dep@2.0.0 requires rustc 1.96\n"
       "  unit-rs@0.1.0 requires rustc 1.97\n"
       "  old@1.0.0 requires rustc 1.60\n"
       "Either upgrade rustc or select compatible dependency versions with\n"
       "`cargo update <name>@<current-ver> --precise <compatible-ver>`\n"
       "where `<compatible-ver>` is the latest version supporting rustc 1.95.0\n",
       std::pair{"1.97", "1.95.0"}},
      // Colour on, as with CARGO_TERM_COLOR=always, and CRLF line ends.
      {"\x1b[1m\x1b[91merror\x1b[0m\x1b[1m:\x1b[0m rustc 1.95.0 is not supported by the following "
       "package:\r\n  \x1b[1munit-rs@0.1.0\x1b[0m requires rustc 1.97\r\n",
       std::pair{"1.97", "1.95.0"}},
      // The wording of older cargos.
      {"error: package `unit-rs v0.1.0 (/tmp/unit)` cannot be built because it requires rustc "
       "1.97 or newer, while the currently active rustc version is 1.70.0\n",
       std::pair{"1.97", "1.70.0"}},
      // Other failures, and a half refusal, are not one.
      {"error[E0425]: cannot find value `x` in this scope\n", std::nullopt},
      {"error: rustc 1.95.0 is not supported by the following package:\n", std::nullopt},
      {"  unit-rs@0.1.0 requires rustc 1.97\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<RustVersionRefusal> got = find_rust_version_refusal(c.output);
    // Both sides must agree on presence before either is dereferenced below. A mismatch ends the
    // whole test, so later cases are not tried; the output is printed to tell which case it was.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.output;
    if (!got) continue;
    EXPECT_EQ(got->needed, c.want->first) << c.output;
    EXPECT_EQ(got->found, c.want->second) << c.output;
  }
}

TEST(RustVersionRefusal, PicksANewEnoughToolchainReleasesFirst) {
  // The pre-release tag does not count against a version here; it matters only later, when a
  // toolchain is picked.
  EXPECT_TRUE(rustc_satisfies("1.97.0-nightly", "1.97"));
  EXPECT_TRUE(rustc_satisfies("1.97.0", "1.97"));
  EXPECT_TRUE(rustc_satisfies("2.0.0", "1.97"));
  EXPECT_FALSE(rustc_satisfies("1.96.9", "1.97"));
  // The patch number counts too: 1.97.0 is older than 1.97.1.
  EXPECT_FALSE(rustc_satisfies("1.97.0", "1.97.1"));
  // Text that does not start with a digit is no version, and an unreadable side gives false.
  EXPECT_FALSE(rustc_satisfies("nightly", "1.97"));

  // The nightly stands before the newer release on purpose, so taking simply the first match would
  // fail the next check.
  const std::vector<InstalledRust> installed = {
      {.toolchain = "stable-x86_64-unknown-linux-gnu", .rustc = "1.95.0"},
      {.toolchain = "nightly-x86_64-unknown-linux-gnu", .rustc = "1.97.0-nightly"},
      {.toolchain = "1.98.0-x86_64-unknown-linux-gnu", .rustc = "1.98.0"},
  };
  // 1.95.0 is too old, 1.97.0-nightly is held back as a pre-release, and 1.98.0 is returned as the
  // first release that fits.
  EXPECT_EQ(pick_rust_toolchain(installed, "1.97")->toolchain, "1.98.0-x86_64-unknown-linux-gnu");
  // Cutting the list to two entries removes 1.98.0, which leaves the held nightly as the answer.
  EXPECT_EQ(pick_rust_toolchain(std::span(installed).first(2), "1.97")->toolchain,
            "nightly-x86_64-unknown-linux-gnu");
  // The newest entry, 1.98.0, is still below 1.99, so nothing is picked.
  EXPECT_FALSE(pick_rust_toolchain(installed, "1.99").has_value());
}

TEST(RustVersionRefusal, NoteSaysWhatToPickOrInstall) {
  const RustVersionRefusal refusal{.needed = "1.97", .found = "1.95.0"};
  const std::string head = "note: the crate needs Rust 1.97 or newer and cargo ran rustc 1.95.0; ";
  // The notes are compared as whole strings, so a change of wording has to be made here as well.
  // The toolchain name is expected without quotes, which means quoting must leave such plain names
  // as they are.
  EXPECT_EQ(rust_version_note(
                refusal,
                std::vector<InstalledRust>{
                    {.toolchain = "stable-x86_64-unknown-linux-gnu", .rustc = "1.95.0"},
                    {.toolchain = "nightly-x86_64-unknown-linux-gnu", .rustc = "1.97.0-nightly"}}),
            head +
                "the installed toolchain nightly-x86_64-unknown-linux-gnu has rustc "
                "1.97.0-nightly: pick it with `export "
                "RUSTUP_TOOLCHAIN=nightly-x86_64-unknown-linux-gnu` and run the command again");
  // An empty list stands for a rustup that answered but has nothing suitable, so the note tells
  // how to install the needed version.
  EXPECT_EQ(rust_version_note(refusal, std::vector<InstalledRust>{}),
            head +
                "no installed toolchain is new enough: install one with `rustup toolchain "
                "install 1.97`, pick it with `export RUSTUP_TOOLCHAIN=1.97` and run the command "
                "again");
  // An absent list leads to advice that does not use rustup at all.
  EXPECT_EQ(rust_version_note(refusal, std::nullopt),
            head +
                "rustup is not on PATH to pick another toolchain: install Rust 1.97 or newer and "
                "put its cargo first on PATH");
}

TEST(RustVersionRefusal, AsksRustupForTheInstalledToolchains) {
  const ScratchDir bin;
  // The scratch folder comes first, so a script written there is found before a rustup in the
  // system folders.
  const ScopedEnv path("PATH", bin.path().native() + ":/usr/bin:/bin");
  // No script exists yet, so this expects that /usr/bin and /bin offer no working rustup either.
  EXPECT_FALSE(installed_rust_toolchains().has_value());

  // rustup's own list, one toolchain whose rustc cannot run and one that answers oddly.
  testing::write_script(bin.path() / "rustup",
                        "#!/bin/sh\n"
                        "if [ \"$1 $2\" = 'toolchain list' ]; then\n"
                        "  printf 'stable-x86_64-unknown-linux-gnu (active, default)\\n"
                        "nightly-x86_64-unknown-linux-gnu\\nbroken\\nodd\\n'\n"
                        "  exit 0\n"
                        "fi\n"
                        "case \"$2\" in\n"
                        "  stable-*) echo 'rustc 1.95.0 (59807616e 2026-04-14)' ;;\n"
                        "  nightly-*) echo 'rustc 1.97.0-nightly (e50aa6fba 2026-05-19)' ;;\n"
                        "  odd) echo 'something else' ;;\n"
                        "  *) echo \"error: toolchain '$2' is not installed\" >&2; exit 1 ;;\n"
                        "esac\n");
  // In `rustup run <name> rustc --version` the script sees the name as its second argument.
  // `broken` exits with 1 and `odd` answers without the `rustc ` prefix, so two of the four listed
  // names remain, in the list's order.
  const std::optional<std::vector<InstalledRust>> installed = installed_rust_toolchains();
  ASSERT_TRUE(installed.has_value());
  ASSERT_EQ(installed->size(), 2u);
  // The `(active, default)` mark after the name in the list must be gone.
  EXPECT_EQ((*installed)[0].toolchain, "stable-x86_64-unknown-linux-gnu");
  EXPECT_EQ((*installed)[0].rustc, "1.95.0");
  EXPECT_EQ((*installed)[1].toolchain, "nightly-x86_64-unknown-linux-gnu");
  EXPECT_EQ((*installed)[1].rustc, "1.97.0-nightly");

  // Overwrites the script, and the next call has to see the new answer, so results may not be kept
  // between calls.
  testing::write_script(bin.path() / "rustup",
                        "#!/bin/sh\necho 'no installed toolchains'\nexit 0\n");
  const std::optional<std::vector<InstalledRust>> none = installed_rust_toolchains();
  // The message line must not be read as a toolchain called `no`, and the result must be an empty
  // list rather than none.
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace zelvane::process
