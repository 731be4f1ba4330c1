/*
 * Runs commands that cannot start and checks the error that comes back through `run_inherit`,
 * instead of calling `explain_spawn_error` directly. One group covers programs that are missing,
 * whose text stands alone; another covers failures that end in the system's own text. Where a case
 * needs a special PATH or working folder, it is set on the command and not on the test process.
 * The last test checks that added context keeps the error's type.
 */
#include "process/spawn_error.h"

#include <gtest/gtest.h>

#include "process/process.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::process {
namespace {

using testing::ScratchDir;

// Starts `command` and returns the error it fails with.
SpawnError start_failure(const Command& command) {
  // Catches SpawnError only, so an error of another type goes on and fails the test. A command
  // that does start without an error ends in the throw below.
  try {
    run_inherit(command, kShortRunTimeout);
  } catch (const SpawnError& e) {
    return e;
  }
  throw std::runtime_error("expected a failed start of " + command_display(command));
}

TEST(SpawnError, AProgramMissingFromPathNamesItsInstallCommand) {
  const ScratchDir empty;
  // With an empty folder as its PATH, the command fails even on a machine that has node.
  const SpawnError e = start_failure(Command("node").arg("-v").set_env("PATH", empty.path()));
  EXPECT_EQ(e.render(),
            "`node` not found on PATH; install it with `fnm install 24 && fnm default 24`, or run "
            "`zelvane doctor`");
  EXPECT_EQ(e.program(), "node");
  EXPECT_TRUE(e.missing());
  // The two texts are equal only because a missing program has no cause in its chain.
  EXPECT_EQ(e.message(), e.render());
  EXPECT_EQ(e.source(), std::errc::no_such_file_or_directory);
}

TEST(SpawnError, MissingProgramsAreExplainedWithoutACause) {
  const ScratchDir dir;
  struct Case {
    Command command;
    std::string want;
  };
  // `python` is no row of the table but still gets the hint of python3. `./tools/x` has a slash,
  // so its message speaks neither of PATH nor of an install command.
  const Case cases[] = {
      {Command("zelvane-no-such-tool"),
       "`zelvane-no-such-tool` not found on PATH; run `zelvane doctor`"},
      {Command("python").set_env("PATH", dir.path()),
       "`python` not found on PATH; install it with `sudo apt install python3`, or run `zelvane "
       "doctor`"},
      {Command("./tools/x").current_dir(dir.path()), "`./tools/x` not found; run `zelvane doctor`"},
      // Without PATH nothing is found, whatever this program's PATH holds.
      {Command("sh").remove_env("PATH"), "`sh` not found on PATH; run `zelvane doctor`"},
  };
  for (const auto& c : cases) {
    const SpawnError e = start_failure(c.command);
    EXPECT_EQ(e.render(), c.want);
    EXPECT_TRUE(e.missing());
  }
}

TEST(SpawnError, OtherFailuresCarryTheSystemError) {
  const ScratchDir dir;
  const auto no_interpreter = dir.path() / "no-interpreter";
  // The script exists but its interpreter does not, so exec reports "not found" for a file that is
  // there.
  testing::write_script(no_interpreter, "#!/no/such/interpreter\n");
  const auto not_executable = dir.path() / "not-executable";
  testing::write_script(not_executable, "#!/bin/sh\n");
  // Takes the execute permission away, so the start fails with "permission denied" although
  // /bin/sh is a good interpreter.
  std::filesystem::permissions(not_executable, std::filesystem::perms::owner_read);

  struct Case {
    Command command;
    std::string want;
  };
  // In the last case the missing folder `gone` is at fault, so the message must not say that `sh`
  // is missing or lacks a loader.
  const Case cases[] = {
      {Command(no_interpreter).arg("a"),
       fmt::format("running `{} a` (executable exists, but its interpreter or loader may be "
                   "missing): No such file or directory (os error 2)",
                   no_interpreter.native())},
      {Command("no-interpreter").set_env("PATH", dir.path()),
       "running `no-interpreter` (executable exists, but its interpreter or loader may be "
       "missing): No such file or directory (os error 2)"},
      {Command(not_executable),
       fmt::format("running `{}`: Permission denied (os error 13)", not_executable.native())},
      {Command("sh").arg("-c").arg("true").current_dir(dir.path() / "gone"),
       "running `sh -c true`: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    const SpawnError e = start_failure(c.command);
    EXPECT_EQ(e.render(), c.want);
    EXPECT_FALSE(e.missing());
    // The explanation is the outermost layer, with the system's text beneath it.
    EXPECT_EQ(e.outermost(), e.message());
  }
}

TEST(SpawnError, SurvivesContextAddedOnTheWay) {
  try {
    with_context([] { run_inherit(Command("zelvane-no-such-tool"), kShortRunTimeout); },
                 [] { return std::string("probing"); });
    FAIL() << "expected an error";
  } catch (const Error& e) {
    // Caught by reference, the object keeps its real type, so the cast shows whether adding
    // context replaced it with a plain Error.
    const auto* spawn = dynamic_cast<const SpawnError*>(&e);
    ASSERT_NE(spawn, nullptr);
    EXPECT_EQ(e.render(),
              "probing: `zelvane-no-such-tool` not found on PATH; run `zelvane doctor`");
  }
}

}  // namespace
}  // namespace zelvane::process
