/*
 * Checks the wording of statuses built in memory, then of statuses from shells that really exit or
 * signal themselves. The second round ties the constructed layout to what the kernel reports.
 */
#include "process/exit_status.h"

#include <gtest/gtest.h>

#include "process/process.h"

namespace zelvane::process {
namespace {

TEST(ExitStatus, RendersExitCodesAndSignalsAsLinuxDoes) {
  struct Case {
    ExitStatus status;
    std::string want;
  };
  // 255 is the largest code that fits its byte, the core dump flag must not alter the text, and 40
  // has no name to show.
  const Case cases[] = {
      {ExitStatus::exited(0), "exit status: 0"},
      {ExitStatus::exited(3), "exit status: 3"},
      {ExitStatus::exited(255), "exit status: 255"},
      {ExitStatus::signaled(9), "signal: 9 (SIGKILL)"},
      {ExitStatus::signaled(15), "signal: 15 (SIGTERM)"},
      {ExitStatus::signaled(11, true), "signal: 11 (SIGSEGV)"},
      {ExitStatus::signaled(40), "signal: 40"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.status.to_string(), c.want);
  EXPECT_EQ(fmt::format("the workload failed ({})", ExitStatus::exited(2)),
            "the workload failed (exit status: 2)");
}

TEST(ExitStatus, ReportsWhatRealChildrenEndedWith) {
  struct Case {
    std::string script;
    std::string want;
  };
  const Case cases[] = {
      {"exit 0", "exit status: 0"},
      {"exit 7", "exit status: 7"},
      {"kill -KILL $$", "signal: 9 (SIGKILL)"},
      {"kill -TERM $$", "signal: 15 (SIGTERM)"},
  };
  for (const auto& c : cases) {
    // In these scripts $$ is the shell's own id, so the signal ends the very process being waited
    // for.
    const ExitStatus status = run_inherit(Command("sh").arg("-c").arg(c.script), kShortRunTimeout);
    EXPECT_EQ(status.to_string(), c.want) << c.script;
    // After a signal code() is empty, and an empty optional never equals 0, so success() is false.
    EXPECT_EQ(status.success(), c.script == "exit 0");
  }
}

}  // namespace
}  // namespace zelvane::process
