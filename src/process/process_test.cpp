/*
 * Runs short sh, wc, cat, sleep and similar children through the process functions and checks what
 * comes back: streams, exit status, error text and which processes are left. Tests of killing have
 * the script write its process ids to a scratch file, then check those ids from outside the run.
 * Elapsed-time bounds prove that a run ended by being stopped, not by its sleeps finishing. The
 * limits passed here apply only while ZELVANE_COMMAND_TIMEOUT holds no usable number, because
 * command_timeout reads it at each run.
 */
#include "process/process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>

#include "process/drain.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::process {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::ScratchDir;

// The time-out message after the quoted command, with one {} for the whole seconds. It must match
// timed_out_error word for word, since the whole rendered text is compared.
constexpr std::string_view kTimeoutTail =
    " was still running after {}s and was stopped (set ZELVANE_COMMAND_TIMEOUT to allow longer; "
    "a test runner in watch mode never ends, so run it once, e.g. `vitest run`)";

Command shell(std::string script) {
  return Command("sh").arg("-c").arg(std::move(script));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Bytes that do not repeat with a short period, so a misplaced window would show.
std::string sample_bytes(size_t size) {
  // The seed is fixed, so two calls with one size give equal bytes. The unsigned product wraps
  // modulo 2^32, and the top byte is taken because the low bits of such a generator repeat
  // quickly: the lowest byte has a period of just 256.
  std::string bytes(size, '\0');
  uint32_t x = 12345;
  for (auto& b : bytes) {
    x = x * 1103515245 + 12345;
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}

TEST(CommandTimeout, ReadsTheEnvironmentOrKeepsTheDefault) {
  struct Case {
    std::optional<std::string> value;
    Timeout want;
  };
  // The two huge values take different paths: 1e30 is not below 2^64 seconds, so it counts as
  // unusable and gives the default, while 1e12 seconds is 1e21 ns, past what Timeout can hold, and
  // is clamped to the maximum, which is kNoTimeout.
  const Case cases[] = {
      {std::nullopt, 60s}, {"90", 90s},          {"2.5", 2500ms}, {"1e3", 1000s}, {"+7", 7s},
      {"0.5", 500ms},      {"0", 60s},           {"-5", 60s},     {"abc", 60s},   {"inf", 60s},
      {"NaN", 60s},        {" 30", 60s},         {"30 ", 60s},    {"", 60s},      {"0x10", 60s},
      {"1e30", 60s},       {"1e12", kNoTimeout},
  };
  for (const auto& c : cases) {
    const ScopedEnv env("ZELVANE_COMMAND_TIMEOUT", c.value);
    EXPECT_EQ(command_timeout(60s), c.want) << c.value.value_or("(unset)");
  }
}

TEST(RunWithCapture, CapturesBothStreamsAndTheStatus) {
  const CapturedOutput out =
      run_with_capture(shell("printf out; printf 'err\\n' >&2; exit 3"), kShortRunTimeout);
  EXPECT_EQ(out.stdout, "out");
  EXPECT_EQ(out.stderr, "err\n");
  EXPECT_EQ(out.status.code(), 3);
}

TEST(RunWithCapture, StandardInputIsEmpty) {
  // With /dev/null as input wc meets the end at once; an inherited terminal would leave it
  // waiting.
  const CapturedOutput out = run_with_capture(Command("wc").arg("-c"), kShortRunTimeout);
  EXPECT_EQ(out.stdout, "0\n");
}

TEST(RunWithCapture, KeepsExactlyTheLastMebibyteOfEachStream) {
  const ScratchDir dir;
  // The extra 12345 bytes keep the kept window off a multiple of the cap: of 3158073 bytes, the
  // last 1048576 start at offset 2109497.
  const std::string bytes = sample_bytes(3 * kCaptureCap + 12345);
  const auto file = dir.path() / "big";
  std::ofstream(file, std::ios::binary) << bytes;
  const auto shown = file.native();
  const CapturedOutput out =
      run_with_capture(shell("cat '" + shown + "'; cat '" + shown + "' >&2"), kShortRunTimeout);
  const std::string tail = bytes.substr(bytes.size() - kCaptureCap);
  ASSERT_EQ(out.stdout.size(), kCaptureCap);
  // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data.
  EXPECT_TRUE(out.stdout == tail);
  EXPECT_TRUE(out.stderr == tail);
}

TEST(RunWithCapture, TimeOutKillsTheChildAndEveryGrandchild) {
  const ScratchDir dir;
  // The script appends four ids here: $! for each background job and $$ for the shell. setsid
  // forks only when it leads a process group, which a background job of a non-interactive sh does
  // not, so its $! is the id of the sleep itself.
  const auto pids = dir.path() / "pids";
  // Two background sleeps in the group and one that leaves it with setsid.
  const Command command =
      shell("sleep 100 & echo $! >> '" + pids.native() + "'; sleep 100 & echo $! >> '" +
            pids.native() + "'; setsid sleep 100 & echo $! >> '" + pids.native() +
            "'; echo $$ >> '" + pids.native() + "'; wait");
  const auto start = std::chrono::steady_clock::now();
  try {
    run_with_capture(command, 500ms);
    FAIL() << "expected a time-out";
  } catch (const Error& e) {
    // The message casts 500 ms down to whole seconds, hence 0.
    EXPECT_EQ(e.render(), fmt::format("`{}`", command_display(command)) +
                              fmt::format(fmt::runtime(kTimeoutTail), 0));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  const auto started = testing::wait_for_pids(pids, 4, 0ms);
  ASSERT_EQ(started.size(), 4u);
  EXPECT_TRUE(testing::wait_until_gone(started));
  // Ends leftovers when the check above failed, so no sleep outlives the test by long.
  testing::kill_all(started);
}

TEST(RunWithCapture, DoesNotWaitLongForABackgroundProcessHoldingThePipes) {
  const auto start = std::chrono::steady_clock::now();
  // The shell exits at once, but the sleep inherits both pipes, so the drains see no end of file.
  // capture waits 500 ms, kills the tree and waits up to 200 ms more, which fits the 2 s bound.
  const CapturedOutput out = run_with_capture(shell("echo hi; sleep 30 &"), kShortRunTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(out.stdout, "hi\n");
  EXPECT_TRUE(out.status.success());
}

TEST(RunInherit, WritesWhereTheCommandSendsItsOutput) {
  const ScratchDir dir;
  const auto file = dir.path() / "out.txt";
  Command command = shell("echo to-file; echo $FOO");
  command.set_env("FOO", "bar").set_stdout(Stdio::create_file(file));
  EXPECT_TRUE(run_inherit(command, kShortRunTimeout).success());
  EXPECT_EQ(read_file(file), "to-file\nbar\n");
}

TEST(RunInherit, TimesOutWithTheWholeSeconds) {
  const Command command = Command("sleep").arg("10");
  try {
    run_inherit(command, 1500ms);
    FAIL() << "expected a time-out";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "`sleep 10`" + fmt::format(fmt::runtime(kTimeoutTail), 1));
  }
}

TEST(RunWithStdin, FeedsTheWholeInput) {
  const ScratchDir dir;
  const auto file = dir.path() / "copy";
  const std::string input = sample_bytes(3 * kCaptureCap);
  const ExitStatus status =
      run_with_stdin(shell("cat > '" + file.native() + "'"), input, kShortRunTimeout);
  EXPECT_TRUE(status.success());
  EXPECT_TRUE(read_file(file) == input);
}

TEST(RunWithStdin, AChildThatReadsNothingIsNotAFailure) {
  // Far more than a pipe holds, so the writer cannot finish into the buffer and must take the
  // closed pipe as a normal end.
  const std::string input = sample_bytes(2 * kCaptureCap);
  EXPECT_TRUE(run_with_stdin(Command("true"), input, kShortRunTimeout).success());
  EXPECT_EQ(run_with_stdin(shell("exit 4"), input, kShortRunTimeout).code(), 4);
}

TEST(RunWithStdin, TimeOutStopsTheWriterAndTheChild) {
  // The child never reads, so the writer is stuck on a full pipe when the time is up.
  const std::string input = sample_bytes(4 * kCaptureCap);
  // The exception skips the explicit join, so the writer's destructor sets the stop flag and
  // joins. The write loop looks at that flag again after a poll of at most 100 ms.
  EXPECT_THROW(run_with_stdin(Command("sleep").arg("10"), input, 300ms), Error);
}

TEST(Spawn, FeedingInputWhileDrainingOutputDoesNotDeadlock) {
  // The input exceeds what the two pipes can buffer. Without a drain running beside the writer,
  // cat would block on its output, stop reading, and block the writer too.
  const std::string input = sample_bytes(8 * kCaptureCap);
  const Command command = Command("cat").set_stdout(Stdio::piped());
  SpawnedChild spawned = spawn_checked(command, Stdio::piped());
  DrainHandle out = start_drain(spawned.child.take_stdout(), kNoCap);
  StdinWriter writer(spawned.child.take_stdin(), input);
  EXPECT_TRUE(wait_with_timeout(spawned.child, command, 20s).success());
  writer.join();
  // The child's exit does not mean its output has been read; joining the drain waits for the rest.
  EXPECT_TRUE(std::move(out).join() == input);
}

TEST(Cancellation, ACancelledCallStartsNothing) {
  const auto token = std::make_shared<CancelToken>();
  token->cancel();
  const CurrentTokenScope scope(token);
  try {
    run_with_capture(Command("echo").arg("hi"), kShortRunTimeout);
    FAIL() << "expected a refusal";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "`echo hi` was not started: the call was cancelled");
  }
}

TEST(Cancellation, CancellingTheCallKillsTheRegisteredTree) {
  const ScratchDir dir;
  const auto pids = dir.path() / "pids";
  const Command command =
      shell("sleep 100 & echo $! >> '" + pids.native() + "'; setsid sleep 100 & echo $! >> '" +
            pids.native() + "'; echo $$ >> '" + pids.native() + "'; wait");
  const auto token = std::make_shared<CancelToken>();
  std::promise<std::string> outcome;
  std::thread worker;
  {
    // The scope closes right after the thread starts, but the checks below need the worker to stay
    // under this token.
    const CurrentTokenScope scope(token);
    worker = start_call_thread([&] {
      try {
        run_with_capture(command, kShortRunTimeout);
        outcome.set_value("finished");
      } catch (const Error& e) {
        outcome.set_value(e.render());
      }
    });
  }
  const auto started = testing::wait_for_pids(pids, 3);
  ASSERT_EQ(started.size(), 3u);
  // The child is registered by the worker thread once the start returns, which can come after
  // the script has already written its ids.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (token->children().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  // Only the shell is registered; the sleeps are its descendants and are reached through its tree.
  EXPECT_EQ(token->children().size(), 1u);
  token->cancel();
  EXPECT_TRUE(testing::wait_until_gone(started));
  worker.join();
  // wait_with_timeout checks for cancellation before asking for the status, so once it sees the
  // cancel, even a child already dead is reported as stopped.
  EXPECT_EQ(outcome.get_future().get(),
            fmt::format("`{}` was stopped: the call was cancelled", command_display(command)));
  // Checked after the join, when unwinding has destroyed the worker's ChildRegistration.
  EXPECT_TRUE(token->children().empty());
  testing::kill_all(started);
}

}  // namespace
}  // namespace zelvane::process
