// `zelvane mcp` fed raw lines that no client library sends: bytes that are not JSON or not
// UTF-8, batches, odd ids, CRLF line ends, notifications with ids, a closed standard output,
// and a cancelled recording whose test suite must not outlive the call.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/file_tree.h"
#include "support/golden.h"
#include "support/processes.h"
#include "support/run_binary.h"

// Two ways of running the server are used here. Most tests hand over the whole input at once and
// look at the output after the exit, through `serve` or through a shell where the descriptors
// themselves are under test. `McpProcess` instead keeps both pipes open, so that a test can wait
// for an effect of one request before it sends the next. Answers are compared whole where they are
// short, and by fragments where they carry a command's report.
extern char** environ;

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Starts a new server for each call and passes the input on as it is, so callers add the line
// feeds themselves. The end of the input is what ends the server.
BinaryRun serve(const std::string& input) {
  BinaryOptions options;
  options.stdin_text = input;
  return run_zelvane({"mcp"}, options);
}

TEST(McpRaw, EachRawLineGetsItsExactAnswer) {
  struct Case {
    std::string line;
    std::string want;  // the whole output; empty: nothing at all
  };
  // The text breaks off inside the message string: each case adds the rest of the message, its
  // closing quote, the two closing braces and the line feed.
  const std::string parse_error =
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: )";
  // An id that is null is answered, while a missing id makes the line a notification and gets
  // nothing, even for `ping` or `tools/call`. Ids come back as they were written: 7.0 stays 7.0
  // and "7" stays a string. Columns count from 1, so in `{} x` the stray x is at column 4, and of
  // 200 opening brackets the 128th is the one refused.
  const std::vector<Case> cases = {
      {"", ""},
      {" \t ", ""},
      {"[]", ""},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", ""},
      {"5", ""},
      {R"("ping")", ""},
      {"{", parse_error + "EOF while parsing an object at line 1 column 1\"}}\n"},
      {"{} x", parse_error + "trailing characters at line 1 column 4\"}}\n"},
      {std::string(200, '['), parse_error + "recursion limit exceeded at line 1 column 128\"}}\n"},
      {"\xff\xfe{}", parse_error + "stream did not contain valid UTF-8\"}}\n"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
       "\r",
       R"({"jsonrpc":"2.0","id":1,"result":{}})"
       "\n"},
      {R"({"id":null,"method":"ping"})", R"({"jsonrpc":"2.0","id":null,"result":{}})"
                                         "\n"},
      {R"({"id":{"a":[1,"b"]},"method":"ping"})",
       R"({"jsonrpc":"2.0","id":{"a":[1,"b"]},"result":{}})"
       "\n"},
      {R"({"id":7.0,"method":"ping"})", R"({"jsonrpc":"2.0","id":7.0,"result":{}})"
                                        "\n"},
      {R"({"id":"7","method":"ping"})", R"({"jsonrpc":"2.0","id":"7","result":{}})"
                                        "\n"},
      {R"({"id":-3,"method":"ping"})", R"({"jsonrpc":"2.0","id":-3,"result":{}})"
                                       "\n"},
      {R"({"method":"ping"})", ""},
      {R"({"method":"notifications/initialized"})", ""},
      {R"({"id":2,"method":"notifications/initialized"})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"unknown method `notifications/initialized`"}})"
       "\n"},
      {R"({"id":3,"method":"notifications/cancelled","params":{"requestId":3}})", ""},
      {R"({"id":4})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"unknown method ``"}})"
       "\n"},
      {R"({"id":5,"method":"Ping"})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"unknown method `Ping`"}})"
       "\n"},
      {R"({"method":"tools/call","params":{"name":"gate"}})", ""},
  };
  // Each case has a server of its own, so no answer can come from an earlier line. The line feed
  // added here turns the case that ends in a carriage return into a CRLF line.
  for (const Case& c : cases) {
    const BinaryRun run = serve(c.line + "\n");
    EXPECT_EQ(run.exit_code, 0) << c.line << "\n" << run.err;
    EXPECT_EQ(run.out, c.want) << c.line;
  }
}

// The first line is a UTF-8 lead byte without its continuation byte, the second an object that
// never closes; each costs one parse error and no more.
TEST(McpRaw, ABadLineDoesNotStopTheLinesAfterIt) {
  // The last line lacks its line feed and is still read.
  const BinaryRun run = serve(
      "\xc3\x28\n{\n"
      R"({"jsonrpc":"2.0","id":"after","method":"ping"})");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The search from the end finds the last answer, which must belong to the ping.
  EXPECT_EQ(run.out.substr(run.out.rfind("{\"jsonrpc\"")),
            R"({"jsonrpc":"2.0","id":"after","result":{}})"
            "\n");
  // Two parse errors and one result, each on a line of its own.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3);
}

// A message over the bound is dropped unread with a parse error, wherever its line feed falls
// (in the block that passes the bound, after it, or never), and the lines after it are served.
TEST(McpRaw, AMessageOverTheBoundIsRefusedAndTheNextOneServed) {
  const std::string refused =
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: a message )"
      R"(longer than 16 MiB is not read"}})"
      "\n";
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string pong = R"({"jsonrpc":"2.0","id":1,"result":{}})"
                           "\n";
  // Exactly 16 MiB, 16,777,216 spaces, which is still within the bound; the "x" added in the first
  // case makes it one byte too long.
  const std::string just_over(std::size_t{16} << 20, ' ');
  // Well-formed JSON of more than 40 MiB, so its length is the only reason to refuse it.
  const std::string far_over = "{\"x\":\"" + std::string(std::size_t{40} << 20, 'a') + "\"}";
  struct Case {
    std::string input;
    std::string want;
  };
  // In the third case the end of the input stands in for the line feed, and the ping sent before
  // the long message keeps its place as the first answer.
  const Case cases[] = {
      {just_over + "x\n" + ping + "\n", refused + pong},
      {far_over + "\n" + ping + "\n", refused + pong},
      {ping + "\n" + far_over, pong + refused},
  };
  for (const Case& c : cases) {
    const BinaryRun run = serve(c.input);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, c.want);
  }
}

TEST(McpRaw, AToolCallAnswersWithTheCommandsReportAndNothingElseReachesStandardOutput) {
  ScratchDir scratch;
  write_file(scratch.path() / "repo/pricing.py",
             "def total(a: int, b: int) -> int:\n"
             "    return a + b\n");
  // Doubled braces are fmt's escape for single ones. The progress token asks for progress
  // notifications, which is why two lines come before the result.
  const std::string call = fmt::format(
      R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"analyze","arguments":{{"root":"{}","lang":"python"}},"_meta":{{"progressToken":"p"}}}}}})",
      (scratch.path() / "repo").string());
  const BinaryRun run = serve(call + "\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Cuts the output at its line feeds. Text after the last line feed is left out, so an answer
  // without one would not be counted.
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> out;
    for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos;
         start = end + 1)
      out.push_back(run.out.substr(start, end - start));
    return out;
  }();
  // The two progress messages and the result; one more line would mean that something else reached
  // standard output.
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_NE(lines[0].find(R"("message":"running analyze")"), std::string::npos);
  EXPECT_NE(lines[1].find(R"("message":"analyze finished")"), std::string::npos);
  EXPECT_NE(
      lines[2].find(R"("structuredContent":{"schema":"zelvane/analyze@1","language":"python")"),
      std::string::npos)
      << lines[2];
  EXPECT_NE(lines[2].find(R"("isError":false})"), std::string::npos);
}

TEST(McpRaw, ACommandWithATextReportOffersItsJsonToTheTool) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("examples/python-app"), repo, fs::copy_options::recursive);
  // The request leaves out the `jsonrpc` member and is served all the same. It gives no crate name
  // either: `pricing-rs` comes from the unit pricing.py.
  const BinaryRun run = serve(fmt::format(
      R"({{"id":1,"method":"tools/call","params":{{"name":"bridge","arguments":{{"root":"{}","unit":"pricing.py"}}}}}})"
      "\n",
      repo.string()));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find(fmt::format(
                R"("structuredContent":{{"crate_dir":"{}","kind":"pyo3","files":["Cargo.toml",)",
                (repo / "rust/pricing-rs").string())),
            std::string::npos)
      << run.out;
  // What the command printed for a person went to standard error.
  EXPECT_NE(run.err.find("Created "), std::string::npos) << run.err;
}

TEST(McpRaw, AClosedStandardOutputFailsTheServerOnlyWhenInputEnds) {
  ScratchDir scratch;
  write_file(scratch.path() / "in.jsonl", R"({"id":1,"method":"ping"})"
                                          "\n"
                                          R"({"id":2,"method":"ping"})"
                                          "\n");
  // The shell closes its own standard output first, so the server starts without descriptor 1. The
  // exit code is echoed to standard error for the same reason. Two pings go unanswered, yet the
  // error shows once.
  const BinaryRun run =
      run_shell(fmt::format("exec >&-; '{}' mcp < '{}'; echo \"exit $?\" >&2", ZELVANE_BINARY,
                            (scratch.path() / "in.jsonl").string()));
  EXPECT_EQ(run.err, "error: writing standard output: Bad file descriptor (os error 9)\nexit 2\n");
}

TEST(McpRaw, AFailedReadEndsTheServerWithTheError) {
  ScratchDir scratch;
  // The shell can open a directory for reading, so the server starts normally and it is the first
  // read that fails.
  const BinaryRun run =
      run_shell(fmt::format("'{}' mcp < '{}'", ZELVANE_BINARY, scratch.path().string()));
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "error: reading standard input: Is a directory (os error 21)\n");
  EXPECT_EQ(run.out, "");
}

TEST(McpRaw, ChildrenOfACallNeitherReadTheRequestsNorWriteIntoTheAnswers) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("examples/python-app"), repo, fs::copy_options::recursive);
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "pricing.py"}).exit_code, 0);
  const fs::path seen = scratch.path() / "seen";
  // `cat` copies whatever standard input the suite is given. If that were the server's own, the
  // ping would end up in `seen` instead of being answered.
  const std::string suite = fmt::format("cat > '{}'; echo NOISE", seen.string());
  BinaryOptions options;
  options.cwd = repo;
  options.env["ZELVANE_CASE_TIMEOUT"] = "1";
  options.stdin_text = fmt::format(
      R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"record","arguments":{{"crate":"{}","count":0,"test_command":["sh","-c","{}"]}}}}}})"
      "\n"
      R"({{"jsonrpc":"2.0","id":2,"method":"ping"}})"
      "\n",
      (repo / "rust/pricing-rs").string(), suite);
  const BinaryRun run = run_zelvane({"mcp"}, options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(seen), "");
  EXPECT_EQ(run.out.find("NOISE"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("NOISE"), std::string::npos) << run.err;
  // The ping was sent second but its answer stands at offset 0: the server goes on serving lines
  // while the recording runs.
  EXPECT_EQ(run.out.find(R"({"jsonrpc":"2.0","id":2,"result":{}})"
                         "\n"),
            0u)
      << run.out;
  // Checks that the call got a result and not a protocol error; what the result says is left open.
  EXPECT_NE(run.out.find(R"({"jsonrpc":"2.0","id":1,"result":)"), std::string::npos) << run.out;
}

// `zelvane mcp` with pipes to both ends, for calls that must be answered (or not) while it
// keeps running.
class McpProcess {
 public:
  // Both pipes are close-on-exec, and the copies that dup2 makes on descriptors 0 and 1 are not,
  // so the child holds just the two ends it needs. If it also kept the write end of its own input,
  // it would never see that input end. Standard error is shared with the test.
  explicit McpProcess(const fs::path& cwd) {
    int in[2];
    int out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const std::string binary = ZELVANE_BINARY;
    char* argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>("mcp"), nullptr};
    // No search on PATH takes place, and the change of folder comes before the exec, so a relative
    // binary path would be looked up from `cwd`.
    EXPECT_EQ(posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends are closed by now. With out[1] still open here, the read loop in `finish`
    // would never reach the end of the output.
    to_ = in[1];
    from_ = out[0];
  }
  // Covers a test that returns early on a failed assertion. The input must be closed before the
  // wait, because the server runs until its input ends; after `finish` the pid is -1 and there is
  // nothing left to wait for.
  ~McpProcess() {
    close_input();
    if (pid_ > 0) wait_exit();
    ::close(from_);
  }

  // The write must take the whole line in one go. A failed assertion returns from this method
  // only, and the test carries on.
  void send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Can be called twice: the -1 keeps the destructor from closing a descriptor number that may
  // have been given out again since `finish`.
  void close_input() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
  }
  // Everything it writes until it ends, and its exit code.
  std::pair<std::string, int> finish() {
    // Without this the server would wait for more input while the loop below waits for its output
    // to end.
    close_input();
    std::string out;
    char chunk[4096];
    // The read returns 0 once nobody holds the write end, so a leftover child that had inherited
    // the server's standard output would keep this loop waiting.
    for (ssize_t n; (n = ::read(from_, chunk, sizeof chunk)) > 0;)
      out.append(chunk, static_cast<size_t>(n));
    return {out, wait_exit()};
  }

 private:
  // Death by a signal is reported the way shells do it, as 128 plus its number: SIGKILL, 9,
  // becomes 137. Setting the pid to -1 marks the child as reaped, so that it is not waited for
  // twice.
  int wait_exit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

TEST(McpRaw, ACancelledRecordLeavesNoChildBehindAndIsNotAnswered) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("examples/python-app"), repo, fs::copy_options::recursive);
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "pricing.py"}).exit_code, 0);
  const fs::path pids = scratch.path() / "pids";
  // The "test suite" starts a grandchild and waits for it: both must go with the call.
  const std::string suite =
      fmt::format("echo $$ > '{0}'; sleep 300 & echo $! >> '{0}'; wait", pids.string());
  McpProcess server(repo);
  server.send(fmt::format(
      R"({{"jsonrpc":"2.0","id":"rec","method":"tools/call","params":{{"name":"record","arguments":{{"crate":"{}","count":1,"test_command":["sh","-c","{}"]}}}}}})",
      (repo / "rust/pricing-rs").string(), suite));
  // The lines are the pid of the shell and that of its `sleep`. Cancelling before both are running
  // would show nothing about how they are stopped.
  const std::vector<pid_t> started = wait_for_pids(pids, 2);
  ASSERT_EQ(started.size(), 2u);
  server.send(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"rec"}})");
  // This is checked while the server is still up, so it must be the cancellation that ends the
  // children and not the server's exit. On failure they are killed here, or the `sleep` would
  // outlive the test by minutes.
  const bool gone = wait_until_gone(started);
  if (!gone) kill_all(started);
  EXPECT_TRUE(gone);
  server.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  const auto [out, code] = server.finish();
  EXPECT_EQ(code, 0);
  // The whole output is the ping's answer, so "rec" got neither a result nor an error.
  EXPECT_EQ(out, R"({"jsonrpc":"2.0","id":2,"result":{}})"
                 "\n");
}

}  // namespace
}  // namespace zelvane::testing
