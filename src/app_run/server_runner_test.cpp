/*
 * Runs the server runner against real processes: a small Python server for the normal paths, and
 * `sh`, `sleep` and a missing program for failed starts. The fixture writes the server into a
 * scratch repository and names its folder as the fresh source, so each start works on a copy of
 * its own. The checks look at replies and messages, and also at what remains afterwards:
 * processes, ports and folders. `python3` has to be available to run them.
 */
#include "app_run/server_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/scratch.h"
#include "sinks/loopback.h"
#include "support/error_text.h"
#include "support/file_tree.h"
#include "support/processes.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::error_of;

// A server that starts a background helper (its pid written to pids.txt), notes "/fb" requests
// in the fallback log as a front door would, answers 503 to "/down", sleeps on "/slow" and echoes
// its port settings on every other path.
constexpr const char* kServer = R"(import os, sys, subprocess, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
helper = subprocess.Popen(["sleep", "300"])
open("pids.txt", "w").write(str(helper.pid) + "\n")
class H(BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        if self.path == "/fb":
            open(os.environ["ZELVANE_FALLBACK_LOG"], "a").write("fallback\n")
        if self.path == "/slow":
            time.sleep(3)
        status = 503 if self.path == "/down" else 200
        body = (os.environ["PORT"] + " " + " ".join(sys.argv[1:])).encode()
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
ThreadingHTTPServer(("127.0.0.1", int(os.environ["PORT"])), H).serve_forever()
)";

struct ServerRunner : ::testing::Test {
  ScratchDir repo{"server-runner-test"};
  // The script lies inside the fresh source, so "server.py" in a command is found in the copied
  // work folder.
  void SetUp() override { testing::write_file(repo.path() / "app" / "server.py", kServer); }
  ServerRunOptions options(std::chrono::milliseconds wait = 20s) {
    ServerRunOptions o;
    o.ready_wait = wait;
    o.fresh_source = repo.path() / "app";
    return o;
  }
};

http::HttpInput get(std::string path) {
  http::HttpInput input;
  input.path = std::move(path);
  return input;
}

// For port 8080 the expected body is "8080 --port=8080 --db 8080.json", which shows the port
// arriving through the environment, the command and the extra arguments.
TEST_F(ServerRunner, BatchSubstitutesThePortCountsFallbacksAndEndsTheWholeTree) {
  ServerRunOptions o = options();
  o.extra_args = {"--db", "{port}.json"};
  o.ready_request = "/health";
  const std::uint16_t port = sinks::free_loopback_port();
  // The timeout of 1 second is shorter than the 3 seconds that "/slow" sleeps. The server answers
  // each request on its own thread, so "/b" gets through while "/slow" is still asleep.
  const std::vector<ServerReply> replies =
      run_server_requests({"python3", "server.py", "--port={port}"}, o, repo.path(), port,
                          {get("/a"), get("/fb"), get("/slow"), get("/b")}, 1s);
  ASSERT_EQ(replies.size(), 4u);
  const std::string p = std::to_string(port);
  ASSERT_TRUE(replies[0].response) << replies[0].error;
  EXPECT_EQ(replies[0].response->body, p + " --port=" + p + " --db " + p + ".json");
  EXPECT_EQ(replies[0].fallback, std::nullopt);  // the log does not exist yet
  // No log before the request counts as 0 lines and one line follows, so 1 > 0 gives true.
  EXPECT_EQ(replies[1].fallback, std::optional<bool>(true));
  EXPECT_FALSE(replies[2].response);  // timed out, and the batch goes on
  EXPECT_FALSE(replies[2].error.empty());
  ASSERT_TRUE(replies[3].response) << replies[3].error;
  // The log still has one line before and after, and 1 > 1 is false; the flag is set because the
  // log now exists.
  EXPECT_EQ(replies[3].fallback, std::optional<bool>(false));
  EXPECT_FALSE(replies[3].effects);
  EXPECT_FALSE(sinks::probe_loopback_port(port, 200ms));  // port freed
}

TEST_F(ServerRunner, StoppingEndsHelpersAndRemovesTheRunFolder) {
  RunningServer server =
      start_server_on_free_port({"python3", "server.py"}, options(), repo.path());
  const fs::path run_dir = server.run_dir();
  // Read before stop(), since the file lies in the run folder. The helper sleeps for 300 seconds,
  // so its early end shows that the whole tree was killed, not just the server.
  const std::vector<pid_t> pids = testing::wait_for_pids(server.work_dir() / "pids.txt", 1);
  ASSERT_EQ(pids.size(), 1u);
  const std::uint16_t port = server.address().port;
  server.stop();
  EXPECT_TRUE(testing::wait_until_gone(pids));
  EXPECT_FALSE(fs::exists(run_dir));
  EXPECT_FALSE(sinks::probe_loopback_port(port, 200ms));
  EXPECT_FALSE(fs::exists(repo.path() / "pids.txt"));  // it ran in the fresh copy
}

TEST_F(ServerRunner, StartFailuresNameTheCommandAndLeaveNothingBehind) {
  // Has to stay alive through the call below: it is what keeps the port taken.
  const sinks::LoopbackListener busy = sinks::bind_loopback_listener();
  try {
    run_fallback_server({"python3", "server.py"}, options(), repo.path(), busy.port);
    FAIL() << "started on a busy port";
  } catch (const PortInUse& e) {
    EXPECT_EQ(e.render(), "port " + std::to_string(busy.port) + " is already in use");
  }
  const std::uint16_t port = sinks::free_loopback_port();
  const std::string p = std::to_string(port);
  struct Case {
    std::vector<std::string> command;
    std::chrono::milliseconds wait;
    std::string message;
  };
  // One port serves every case, as none of these commands ever listens on it.
  const std::vector<Case> cases = {
      {{}, 5s, "empty command"},
      {{"sh", "-c", "echo one >&2; echo boom >&2; exit 1"},
       5s,
       "`sh -c echo one >&2; echo boom >&2; exit 1` exited (exit status: 1) before listening on "
       "port " +
           p + ":\none\nboom"},
      {{"sleep", "30"}, 1s, "`sleep 30` did not listen within 1s on port " + p},
      {{"no-such-program-here"}, 5s, "starting `no-such-program-here`"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(error_of([&] {
                  run_fallback_server(c.command, options(c.wait), repo.path(), port);
                }).starts_with(c.message))
        << error_of([&] { run_fallback_server(c.command, options(c.wait), repo.path(), port); });
  // The own process id in the prefix keeps folders of other test processes running at the same
  // time out of this check.
  for (const auto& entry : fs::directory_iterator(system_temp_dir()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("zelvane-app-server-" +
                                                              std::to_string(::getpid()) + "-"))
        << entry.path();
}

// Every attempt gets 503 until the 2 seconds are over. A last attempt cut off by the deadline must
// not replace that status in the message.
TEST_F(ServerRunner, ReadyRequestKeepsTheLastStatusSeen) {
  ServerRunOptions o = options(2s);
  o.ready_request = "GET /down";
  EXPECT_EQ(error_of([&] {
              start_server_on_free_port({"python3", "server.py"}, o, repo.path());
            }),
            "`GET /down` did not answer 2xx within the wait (status 503)");
}

TEST(CountLogLines, CountsLinesWithOrWithoutTheLastLineFeed) {
  ScratchDir dir("count-lines-test");
  // "a\n\n" gives 2 because the empty second line counts. An empty file gives 0, unlike the absent
  // file below, which gives none.
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"a\n\n", 2}};
  for (const auto& [text, lines] : cases) {
    testing::write_file(dir.path() / "log", text);
    EXPECT_EQ(count_log_lines(dir.path() / "log"), lines) << text;
  }
  EXPECT_EQ(count_log_lines(dir.path() / "absent"), std::nullopt);
}

}  // namespace
}  // namespace zelvane::app_record
