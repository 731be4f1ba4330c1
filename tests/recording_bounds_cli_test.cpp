// A recording that cannot be read in bounded time or memory, seen from outside: a cases.jsonl
// that is a FIFO or a link to a device is refused at once by every command that reads it (and
// never waited on by one forced past the refusal), and a line past the longest a case may take
// is refused with its number.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// The text unit of the example, bridged and not built: the refusals come before any build.
struct BridgedText {
  ScratchDir scratch;
  fs::path repo;
  fs::path crate;
  std::optional<std::string> skip;

  BridgedText() {
    if (!find_program("node")) {
      skip = "node is not installed";
      return;
    }
    repo = scratch.path() / "repo";
    fs::copy(source_path("examples/ts-app"), repo, fs::copy_options::recursive);
    fs::create_directory_symlink(source_path("deps/node_modules"), repo / "node_modules");
    BinaryRun bridge = run_zelvane({"bridge", repo.string(), "src/text"});
    if (bridge.exit_code != 0) throw std::runtime_error(bridge.err);
    crate = repo / "rust" / "text-rs";
  }
};

// Runs zelvane under a kill after `seconds`, so that a command that waits forever fails the test
// (exit 137) instead of hanging it. A refusal takes a moment; the bound is what a loaded two-core
// machine running a sanitizer build may need for it, and a command waiting on a FIFO or reading a
// device never ends.
constexpr int kBoundSeconds = 120;

BinaryRun run_bounded(int seconds, const std::vector<std::string>& args) {
  std::vector<std::string> full = {"-s", "KILL", std::to_string(seconds), ZELVANE_BINARY};
  full.insert(full.end(), args.begin(), args.end());
  return run_program(find_program("timeout").value_or("/usr/bin/timeout").string(), full);
}

TEST(RecordingBoundsCli, ANonRegularRecordingIsRefusedAtOnceByEveryCommand) {
  BridgedText unit;
  if (unit.skip) GTEST_SKIP() << *unit.skip;
  const fs::path cases = unit.crate / "cases.jsonl";
  const std::vector<std::vector<std::string>> commands = {
      {"diff", unit.crate.string()},
      {"gate", unit.crate.string()},
      {"record", unit.crate.string(), "--count", "1"},
      {"bench", unit.crate.string()},
  };
  for (const char* kind : {"fifo", "device link"}) {
    fs::remove(cases);
    if (std::string(kind) == "fifo") {
      ASSERT_EQ(::mkfifo(cases.c_str(), 0644), 0);
    } else {
      fs::create_symlink("/dev/zero", cases);
    }
    for (const std::vector<std::string>& command : commands) {
      BinaryRun run = run_bounded(kBoundSeconds, command);
      SCOPED_TRACE(fmt::format("{} with a {}", command[0], kind));
      EXPECT_NE(run.exit_code, 137) << "still waiting after " << kBoundSeconds << " s";
      EXPECT_NE(run.exit_code, 0);
      EXPECT_NE(run.err.find(fmt::format(
                    "{} is not a regular file, so it is not read as a recording", cases.string())),
                std::string::npos)
          << run.err;
    }
    // Nothing replaced what the user put there.
    EXPECT_FALSE(fs::is_regular_file(cases));
  }
}

TEST(RecordingBoundsCli, ForcingEnablePastANonRegularRecordingDoesNotWaitOnIt) {
  BridgedText unit;
  if (unit.skip) GTEST_SKIP() << *unit.skip;
  const fs::path cases = unit.crate / "cases.jsonl";
  fs::remove(cases);
  ASSERT_EQ(::mkfifo(cases.c_str(), 0644), 0);
  // `--force` goes past the failing checks; the comparison line it prints must not open the
  // FIFO and wait for a writer that never comes.
  BinaryRun run = run_bounded(kBoundSeconds, {"enable", unit.crate.string(), "--force"});
  EXPECT_NE(run.exit_code, 137) << "still waiting after " << kBoundSeconds << " s";
  EXPECT_FALSE(fs::is_regular_file(cases));
}

TEST(RecordingBoundsCli, ALinePastTheLimitIsRefusedWithItsNumber) {
  BridgedText unit;
  if (unit.skip) GTEST_SKIP() << *unit.skip;
  const fs::path cases = unit.crate / "cases.jsonl";
  // Two short cases, then a string one byte past 64 MiB on the third line: written in blocks.
  {
    std::FILE* out = std::fopen(cases.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("{\"fn\":\"slugify\",\"args\":[\"a\"],\"ok\":\"a\",\"post\":true}\n", out);
    std::fputs("\n", out);
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 64; ++i)
      std::fwrite(block.data(), 1, block.size(), out);
    std::fputs("x\n", out);
    std::fclose(out);
  }
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"diff", unit.crate.string()}, {"record", unit.crate.string(), "--count", "1"}}) {
    SCOPED_TRACE(command[0]);
    BinaryRun run = run_bounded(kBoundSeconds, command);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find(fmt::format("line 3 of {} is longer than 64 MiB, the most one recorded "
                                       "case may take",
                                       cases.string())),
              std::string::npos)
        << run.err;
  }
  // A line of exactly the limit is read on (and fails later for other reasons, not this one).
  fs::resize_file(cases, fs::file_size(cases) - 2);
  {
    std::FILE* out = std::fopen(cases.c_str(), "ab");
    std::fputs("\n", out);
    std::fclose(out);
  }
  BinaryRun run = run_bounded(kBoundSeconds, {"diff", unit.crate.string()});
  EXPECT_EQ(run.err.find("is longer than 64 MiB"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace zelvane::testing
