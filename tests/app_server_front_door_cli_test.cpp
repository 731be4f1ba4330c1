// `zelvane app front-door` on a recorded server: the scaffolded axum front door builds, is clean
// for the formatter and clippy, starts the original beside itself and passes every request
// through to it, noting each one as a fallback, with the host the client named.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = ZELVANE_SOURCE_DIR;

// Starts the front door on a free port, sends two requests through it, stops it with SIGTERM and
// prints each answer, the front door's exit code and whether the original is gone.
constexpr std::string_view kDriver = R"(import json, os, signal, socket, subprocess, sys, time
import urllib.request
binary = sys.argv[1]
with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
env = dict(os.environ, PORT=str(port))
door = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
base = "http://127.0.0.1:%d" % port
for _ in range(300):
    try:
        socket.create_connection(("127.0.0.1", port), 0.2).close()
        break
    except OSError:
        time.sleep(0.1)
def send(path, body=None):
    request = urllib.request.Request(base + path, data=body, headers={
        "Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            return "%d %s" % (answer.status, answer.read().decode().strip())
    except urllib.error.HTTPError as e:
        return "%d" % e.code
print(send("/items/1"))
print(send("/echo", b'{"items":[1,2]}'))
print(send("/nowhere"))
children = subprocess.run(["pgrep", "-P", str(door.pid)], capture_output=True, text=True).stdout.split()
door.send_signal(signal.SIGTERM)
print("exit", door.wait(timeout=30))
gone = all(not os.path.exists("/proc/%s" % pid) or open("/proc/%s/stat" % pid).read().split()[2] == "Z" for pid in children)
print("original gone", bool(children) and gone)
)";

TEST(AppServerFrontDoorCli, FlaskFrontDoorSendsEveryRequestToTheOriginal) {
  if (!find_program("python3") || !fs::exists(kSource / "deps/python-packages/flask"))
    GTEST_SKIP() << "needs python3 and scripts/install-deps";
  ScratchDir scratch;
  const CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = fs::canonical(scratch.path()) / "flask-items";
  fs::create_directories(repo);
  fs::copy(kSource / "tests/fixtures/http-servers/flask-items", repo, fs::copy_options::recursive);
  BinaryOptions options = cargo.options;
  options.env["PYTHONPATH"] = (kSource / "deps/python-packages").string();
  const BinaryRun record = run_zelvane(
      {"app", "record", repo.string(), "--http", "--no-traps", "--name", "serverfd flask",
       "--inputs", (repo / "inputs.jsonl").string(), "--", "python3", "app.py"},
      options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;

  // The front door builds in its own target folder, which a scaffold goes into when the folder
  // holds nothing but that: the one the last front door of this server built in keeps its
  // dependencies (axum, tokio, reqwest) from being compiled again. Without one kept, an empty
  // target folder stands for what removing an earlier front door's files leaves behind.
  const fs::path app = repo / "rust/app";
  const LentTarget kept("flask-items", app / "target");
  fs::create_directories(app / "target");
  const BinaryRun door = run_zelvane({"app", "front-door", repo.string(), "--json"}, options);
  ASSERT_EQ(door.exit_code, 0) << door.out << door.err;
  const json::Value outcome = json::parse(door.out);
  // The front door is built and the recorded requests replayed through it: every one falls back.
  const json::Value& replay = *outcome.find("replay");
  EXPECT_EQ(replay.find("passed")->as_u64(), 3U) << door.out;
  EXPECT_EQ(replay.find("total")->as_u64(), 3U);
  EXPECT_EQ(replay.find("fallback")->find("rate")->as_f64(), 1.0);
  EXPECT_EQ(outcome.find("binary")->as_string(), "serverfd-flask");
  EXPECT_EQ(json::to_string(*outcome.find("routes")),
            R"(["POST /echo","GET /items/1","GET /greet"])");

  // Built and linted where the front door was built, as a user runs cargo in the crate.
  const fs::path target = app / "target";
  BinaryOptions in_crate = cargo.options;
  in_crate.cwd = app;
  in_crate.env["CARGO_TARGET_DIR"] = target.string();
  const std::string cargo_path = find_program("cargo").value_or("cargo").string();
  const BinaryRun build = run_program(cargo_path, {"build", "--quiet"}, in_crate);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  const BinaryRun fmt = run_program(cargo_path, {"fmt", "--check"}, in_crate);
  EXPECT_EQ(fmt.exit_code, 0) << fmt.out << fmt.err;
  const BinaryRun clippy =
      run_program(cargo_path, {"clippy", "--quiet", "--", "-D", "warnings"}, in_crate);
  EXPECT_EQ(clippy.exit_code, 0) << clippy.out << clippy.err;

  write_file(scratch.path() / "drive.py", std::string(kDriver));
  BinaryOptions run = options;
  run.cwd = scratch.path();
  run.env["ZELVANE_FALLBACK_LOG"] = (scratch.path() / "fallbacks.log").string();
  run.env["ZELVANE_FALLBACK_JOURNAL"] = (scratch.path() / "journal.jsonl").string();
  const BinaryRun driven = run_program(
      find_program("python3")->string(),
      {(scratch.path() / "drive.py").string(), (target / "debug/serverfd-flask").string()}, run);
  EXPECT_EQ(driven.out,
            "200 {\"id\":\"1\",\"name\":\"apple\"}\n200 {\"got\":{\"items\":[1,2]}}\n404\n"
            "exit 0\noriginal gone True\n")
      << driven.err;
  EXPECT_EQ(read_file(scratch.path() / "fallbacks.log"),
            "GET /items/1\nPOST /echo\nGET /nowhere\n");
  EXPECT_EQ(
      read_file(scratch.path() / "journal.jsonl"),
      "{\"v\":1,\"kind\":\"http\",\"method\":\"GET\",\"path\":\"/items/1\",\"status\":200}\n"
      "{\"v\":1,\"kind\":\"http\",\"method\":\"POST\",\"path\":\"/echo\",\"body_bytes\":15,"
      "\"body_fnv\":\"570b4b8f8f0bc0b0\",\"status\":200}\n"
      "{\"v\":1,\"kind\":\"http\",\"method\":\"GET\",\"path\":\"/nowhere\",\"status\":404}\n");
}

// A server that builds its links from the host the client named, as most do: behind the front
// door it is handed the same host as when reached directly, so a shadow with the front door as
// the build matches, and a client naming another host gets links to that host.
constexpr std::string_view kHostServer = R"(import json, os
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
class H(BaseHTTPRequestHandler):
    def do_GET(self):
        host = self.headers.get("Host", "")
        body = json.dumps({"self": "http://%s%s" % (host, self.path)}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Link", '<http://%s%s.json>; rel="alternate"' % (host, self.path))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
ThreadingHTTPServer(("127.0.0.1", int(os.environ["PORT"])), H).serve_forever()
)";

TEST(AppServerFrontDoorCli, TheOriginalBehindTheFrontDoorSeesTheHostTheClientNamed) {
  if (!find_program("python3") || !find_program("curl")) GTEST_SKIP() << "needs python3 and curl";
  ScratchDir scratch;
  const CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = fs::canonical(scratch.path()) / "links";
  write_file(repo / "server.py", std::string(kHostServer));
  write_file(repo / "inputs.jsonl",
             "{\"name\":\"Books\",\"method\":\"GET\",\"path\":\"/books\"}\n");
  BinaryOptions options = cargo.options;
  options.cwd = repo;
  const BinaryRun record =
      run_zelvane({"app", "record", ".", "--http", "--no-traps", "--name", "hostfd links",
                   "--inputs", "inputs.jsonl", "--", "python3", "server.py"},
                  options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  const fs::path app = repo / "rust/app";
  const LentTarget kept("flask-items", app / "target");
  fs::create_directories(app / "target");
  const BinaryRun door = run_zelvane({"app", "front-door", ".", "--json"}, options);
  ASSERT_EQ(door.exit_code, 0) << door.out << door.err;
  const fs::path binary = app / "target/debug/hostfd-links";
  ASSERT_TRUE(fs::exists(binary));

  BinaryOptions shell = options;
  shell.cwd = scratch.path();
  shell.env["ZELVANE_BIN"] = ZELVANE_BINARY;
  shell.env["REPO"] = repo.string();
  shell.env["DOOR"] = binary.string();
  const BinaryRun shadow = run_shell(
      "\"$ZELVANE_BIN\" app shadow \"$REPO\" --build \"$DOOR\" --requests 2 >out.txt 2>err.txt &\n"
      "pid=$!\n"
      "for i in $(seq 1 600); do grep -q '^Shadowing on' out.txt && break; sleep 0.1; done\n"
      "addr=$(sed -n 's|^Shadowing on http://\\([0-9.]*:[0-9]*\\):.*|\\1|p' out.txt)\n"
      "curl -s \"http://$addr/books\" >/dev/null\n"
      "curl -s -H 'Host: books.example:8080' \"http://$addr/shelves\" >/dev/null\n"
      "wait $pid; echo \"exit $?\"\n",
      shell);
  ASSERT_EQ(shadow.exit_code, 0) << shadow.err;
  EXPECT_EQ(shadow.out, "exit 0\n") << read_file(scratch.path() / "err.txt");
  EXPECT_NE(read_file(scratch.path() / "out.txt").find("2/2 requests matched"), std::string::npos)
      << read_file(scratch.path() / "out.txt");

  // Run by hand, the front door hands the original the host a client names.
  const BinaryRun by_hand = run_shell(
      "port=$(python3 -c \"import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); "
      "print(s.getsockname()[1])\")\n"
      "PORT=$port \"$DOOR\" 2>door.err &\n"
      "pid=$!\n"
      "for i in $(seq 1 600); do curl -s -o /dev/null \"http://127.0.0.1:$port/\" && break; "
      "sleep 0.1; done\n"
      "curl -s -H 'Host: books.example:8080' \"http://127.0.0.1:$port/books\"\n"
      "kill -TERM $pid; wait $pid\n",
      shell);
  EXPECT_EQ(by_hand.out, "{\"self\": \"http://books.example:8080/books\"}")
      << read_file(scratch.path() / "door.err");
}

}  // namespace
}  // namespace zelvane::testing
