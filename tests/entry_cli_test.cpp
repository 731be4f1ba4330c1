// The program entry seen from outside: the version answer, the error line and object, exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

// Compared with standard output byte for byte, so key order, spacing and the final newline all
// count, and a new version or schema entry must be changed here too.
constexpr const char* kVersionLine =
    R"({"name":"zelvane","version":"5.1.1","schemas":{"map":"zelvane/map@1","gate":"zelvane/gate@1",)"
    R"("diff":"zelvane/diff@1","report":"zelvane/report@1","enable":"zelvane/enable@1",)"
    R"("disable":"zelvane/disable@1","selftest":"zelvane/selftest@1","error":"zelvane/error@1",)"
    R"("spec-check":"zelvane/spec-check@1","spec-approved":"zelvane/spec-approved@1"}})"
    "\n";

TEST(EntryCli, VersionAnswerInEitherOrder) {
  for (const auto& args : {std::vector<std::string>{"--json", "--version"},
                           std::vector<std::string>{"--version", "--json"}}) {
    const BinaryRun run = run_zelvane(args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, kVersionLine);
    EXPECT_EQ(run.err, "");
  }
}

TEST(EntryCli, VersionAnswerThatCannotBeWrittenIsAnError) {
  BinaryOptions options;
  // On Linux this device opens normally but fails each write with ENOSPC, error 28, so the run
  // fails only when its answer is written out.
  options.stdout_fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(options.stdout_fd, 0);
  const BinaryRun run = run_zelvane({"--version", "--json"}, options);
  ::close(options.stdout_fd);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "error: writing standard output: No space left on device (os error 28)\n");
}

TEST(EntryCli, FailingRunWithJsonPrintsTheErrorObjectAndLine) {
  const BinaryRun run = run_zelvane({"diff", "/nonexistent/zelvane-crate", "--json"});
  EXPECT_EQ(run.exit_code, 2);
  // These two checks must stop the test on failure: they guarantee at least eight characters,
  // without which the length computed below would wrap around.
  ASSERT_TRUE(run.err.starts_with("error: ")) << run.err;
  ASSERT_TRUE(run.err.ends_with("\n"));
  // Drops the seven characters of the prefix and the final newline: "error: x\n" has nine
  // characters, so one is kept, "x".
  const std::string message = run.err.substr(7, run.err.size() - 8);
  EXPECT_TRUE(run.out.starts_with(R"({"schema":"zelvane/error@1","error":{"code":")")) << run.out;
  // The message is matched unescaped, so this holds only while it has no quote, backslash or other
  // character that JSON escapes.
  EXPECT_TRUE(run.out.ends_with(R"(","message":")" + message + "\"}}\n")) << run.out;
}

TEST(EntryCli, JsonAfterDoubleDashPrintsOnlyTheErrorLine) {
  const BinaryRun run = run_zelvane({"profile", "/nonexistent/zelvane-repo", "--", "--json"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("error: "));
}

}  // namespace
}  // namespace zelvane::testing
