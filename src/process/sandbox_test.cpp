/*
 * Tests the sandbox from two sides: how a limit is read from its text, and what a real shell
 * script can do once it runs inside. The first test starts no program. The second skips itself
 * when `require_sandbox` throws, and otherwise compares the script's printed lines, in order, with
 * one expected text.
 */
#include "process/sandbox.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/error.h"
#include "process/process.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::process {
namespace {

namespace fs = std::filesystem;

TEST(Sandbox, LimitsReadAsWholeNumbersOfOneOrMore) {
  EXPECT_EQ(sandbox_limit_value("ZELVANE_SANDBOX_CPU", std::nullopt, 600), 600u);
  EXPECT_EQ(sandbox_limit_value("ZELVANE_SANDBOX_CPU", "+5", 600), 5u);
  EXPECT_EQ(sandbox_limit_value("ZELVANE_SANDBOX_MEMORY_MB", "007", 4096), 7u);
  struct Case {
    std::string_view value;
    std::string_view why;
  };
  // The fifth value is 2^64, one more than 64 bits can hold. The sixth fits as a number, but times
  // 2^20 it is 2^64 again, so both give the same reason.
  const Case bad[] = {
      {"-3", "invalid digit found in string"},
      {"1.5", "invalid digit found in string"},
      {"5 ", "invalid digit found in string"},
      {"0", "0 would stop the original at once"},
      {"18446744073709551616", "number too large to fit in target type"},
      {"17592186044416", "number too large to fit in target type"},  // 2^44 MiB overflows bytes
  };
  for (const Case& c : bad) {
    try {
      sandbox_limit_value("ZELVANE_SANDBOX_MEMORY_MB", c.value, 4096);
      // Records the failure without leaving the loop, so the values after it are still tried.
      ADD_FAILURE() << "no error for " << c.value;
    } catch (const Error& e) {
      EXPECT_EQ(e.render(), fmt::format("ZELVANE_SANDBOX_MEMORY_MB must be a whole number of "
                                        "megabytes, 1 or more, and it is `{}` ({})",
                                        c.value, c.why));
    }
  }
}

// Inside: the writable folder takes a file, the root and the rest of the system do not, /tmp
// is a fresh one, the limits are set, and only a loopback interface is there.
TEST(Sandbox, TheProgramWritesOnlyWhereItMayAndRunsUnderTheLimits) {
  try {
    require_sandbox();
  } catch (const Error& e) {
    GTEST_SKIP() << e.render();
  }
  testing::ScratchDir scratch;
  const fs::path root = scratch.path() / "repo";
  const fs::path out = root / "work";
  fs::create_directories(out);
  Command command("sh");
  command.arg("-c").arg(
      "echo in > \"$1/file\" && echo ok-out; "
      "echo in > \"$2/file\" 2>/dev/null || echo no-root; "
      "echo in > \"$HOME/zelvane-sandbox-probe\" 2>/dev/null || echo no-home; "
      "test -e \"$3\" && echo sees-tmp || echo fresh-tmp; ulimit -t; ulimit -d; "
      "tail -n +3 /proc/net/dev | cut -d: -f1 | tr -d ' '");
  // A file in the machine's /tmp that the sandbox's own /tmp does not have.
  const fs::path outside = fs::path("/tmp") / fmt::format("zelvane-sandbox-{}", ::getpid());
  // The process id in the name keeps test runs at the same time from sharing this file.
  testing::write_file(outside, "x");
  // The word after the script becomes `$0`, so `out`, `root` and `outside` are `$1`, `$2` and
  // `$3`.
  command.arg("sh").arg(out).arg(root).arg(outside);
  testing::EnvGuard env;
  env.set("ZELVANE_SANDBOX_CPU", "7");
  env.set("ZELVANE_SANDBOX_MEMORY_MB", "512");
  const CapturedOutput result = run_with_capture(
      sandboxed_command(command, Sandbox{.root = root, .readable = {}, .writable = {out}}),
      kShortRunTimeout);
  fs::remove(outside);
  EXPECT_TRUE(result.status.success()) << result.stderr;
  // `ulimit -d` prints KiB, so 512 MiB reads as 512 * 1024 = 524288.
  EXPECT_EQ(result.stdout, "ok-out\nno-root\nno-home\nfresh-tmp\n7\n524288\nlo\n");
  // Looks from outside as well, since the script's own words do not show where its file ended up.
  EXPECT_TRUE(fs::exists(out / "file"));
  EXPECT_FALSE(fs::exists(root / "file"));
}

}  // namespace
}  // namespace zelvane::process
