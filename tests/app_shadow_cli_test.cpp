// `zelvane app shadow` through the binary, with Python's own http.server as the original and as
// a build that serves one file differently, and curl as the client: the client gets the
// original's bytes, the build's difference is logged as a shape, the kept request leaves out its
// secrets, and no server or temporary folder outlives the run. A keep-alive server shows how
// connections are closed, how idle clients are made room for, and an original that exits.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(AppShadowCli, ClientsGetTheOriginalsAnswersAndTheBuildsMismatchIsLogged) {
  ScratchDir scratch;
  const fs::path repo = fs::canonical(scratch.path());
  const fs::path original = repo / "site";
  const fs::path build = repo / "site-port";
  write_file(original / "same.txt", "same in both\n");
  write_file(original / "hello.txt", "hello from the original\n");
  write_file(build / "same.txt", "same in both\n");
  write_file(build / "hello.txt", "hello from the port\n");
  const std::string serve = "python3 -m http.server --bind 127.0.0.1 --directory ";
  write_file(repo / "rust/app-cases/zelvane.json",
             "{\"schema\":\"zelvane/app-cases@1\",\"name\":\"site\",\"run\":[\"python3\",\"-m\","
             "\"http.server\",\"--bind\",\"127.0.0.1\",\"--directory\",\"" +
                 original.string() + "\"],\"http\":{\"args\":[\"{port}\"]}}\n");
  const fs::path temp = repo / "tmp";
  fs::create_directories(temp);

  BinaryOptions options;
  options.cwd = repo;
  options.env["TMPDIR"] = temp.string();
  options.env["ZELVANE_BIN"] = ZELVANE_BINARY;
  options.env["BUILD"] = serve + build.string();
  options.env["SITES"] = original.string();
  // The proxy prints where it listens before it accepts; the script waits for that line.
  const BinaryRun run = run_shell(
      "\"$ZELVANE_BIN\" app shadow . --build \"$BUILD\" --requests 2 --keep >out.txt 2>err.txt &\n"
      "pid=$!\n"
      "for i in $(seq 1 300); do grep -q '^Shadowing on' out.txt && break; sleep 0.1; done\n"
      "addr=$(sed -n 's|^Shadowing on http://\\([0-9.]*:[0-9]*\\):.*|\\1|p' out.txt)\n"
      "curl -s -o same.body \"http://$addr/same.txt\"\n"
      "curl -s -o hello.body -H 'Authorization: Bearer s3' -H 'Cookie: c=1' "
      "-H 'X-Api-Key: k' -H 'X-Trace: t1' \"http://$addr/hello.txt?q=1\"\n"
      "wait $pid; echo \"exit $?\"\n"
      "ps -eo args | grep -c \"[d]irectory $SITES\" || true\n",
      options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string out = read_file(repo / "out.txt");
  EXPECT_EQ(run.out, "exit 1\n0\n") << out << read_file(repo / "err.txt");

  EXPECT_EQ(read_file(repo / "same.body"), "same in both\n");
  EXPECT_EQ(read_file(repo / "hello.body"), "hello from the original\n");

  const fs::path shadow = repo / "rust/app-cases/shadow";
  const std::string log = read_file(shadow / "mismatches.jsonl");
  EXPECT_NE(log.find("\"args\":[\"GET\",\""), std::string::npos) << log;
  EXPECT_NE(log.find("\"field\":\"body\""), std::string::npos) << log;
  for (const char* value : {"hello", "original", "port", "q=1"})
    EXPECT_EQ(log.find(value), std::string::npos) << value << " in " << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  const std::string kept = read_file(shadow / "inputs.jsonl");
  EXPECT_EQ(kept.rfind("{\"method\":\"GET\",\"path\":\"/hello.txt?q=1\",\"headers\":{", 0), 0u)
      << kept;
  EXPECT_NE(kept.find("\"X-Trace\":\"t1\""), std::string::npos) << kept;
  for (const char* secret : {"Authorization", "Cookie", "X-Api-Key", "Host", "s3"})
    EXPECT_EQ(kept.find(secret), std::string::npos) << secret << " in " << kept;

  EXPECT_NE(out.find("- GET "), std::string::npos) << out;
  EXPECT_NE(out.find("1/2 requests matched\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Log: " + (shadow / "mismatches.jsonl").string() + "\n"), std::string::npos);
  // Both servers ended with the run, and the temporary folder went with them.
  EXPECT_TRUE(fs::is_empty(temp)) << fs::directory_iterator(temp)->path();
}

// The same with an express application (the fixture the server recording uses), whose build
// answers one route with a longer list: curl gets the original's bytes on every route, and only
// that route's answer is logged.
TEST(AppShadowCli, ExpressAppIsAnsweredByTheOriginalWhileItsPortIsCompared) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  const fs::path repo = fs::canonical(scratch.path()) / "express-books";
  fs::create_directories(repo);
  fs::copy(fs::path(ZELVANE_SOURCE_DIR) / "tests/fixtures/http-servers/express-books", repo,
           fs::copy_options::recursive);
  std::string port = read_file(repo / "server.js");
  const std::size_t hits = port.find("hits: []");
  ASSERT_NE(hits, std::string::npos);
  port.replace(hits, 8, "hits: [\"Dune\"]");
  write_file(repo / "port/server.js", port);
  write_file(repo / "rust/app-cases/zelvane.json",
             "{\"schema\":\"zelvane/app-cases@1\",\"name\":\"books\",\"run\":[\"node\",\"" +
                 (repo / "server.js").string() + "\"],\"http\":{}}\n");
  const fs::path temp = repo / "tmp";
  fs::create_directories(temp);

  BinaryOptions options;
  options.cwd = repo;
  options.env["TMPDIR"] = temp.string();
  options.env["NODE_PATH"] =
      (fs::path(ZELVANE_SOURCE_DIR) / "deps/npm-samples/node_modules").string();
  options.env["ZELVANE_BIN"] = ZELVANE_BINARY;
  options.env["BUILD"] = "node " + (repo / "port/server.js").string();
  options.env["REPO"] = repo.string();
  const BinaryRun run = run_shell(
      "\"$ZELVANE_BIN\" app shadow . --build \"$BUILD\" --requests 3 >out.txt 2>err.txt &\n"
      "pid=$!\n"
      "for i in $(seq 1 300); do grep -q '^Shadowing on' out.txt && break; sleep 0.1; done\n"
      "addr=$(sed -n 's|^Shadowing on http://\\([0-9.]*:[0-9]*\\):.*|\\1|p' out.txt)\n"
      "curl -s \"http://$addr/books/7\"; echo\n"
      "curl -s \"http://$addr/search?q=dune\"; echo\n"
      "curl -s -X POST -H 'Content-Type: application/json' -d '{\"title\":\"Emma\"}' "
      "\"http://$addr/books\"; echo\n"
      "wait $pid; echo \"exit $?\"\n"
      "ps -eo args | grep -c \"^[n]ode $REPO/\" || true\n",
      options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string out = read_file(repo / "out.txt");
  EXPECT_EQ(run.out,
            "{\"id\":7,\"title\":\"Dune\"}\n{\"q\":\"dune\",\"hits\":[]}\n"
            "{\"created\":{\"title\":\"Emma\"}}\nexit 1\n0\n")
      << out << read_file(repo / "err.txt");
  EXPECT_NE(out.find("2/3 requests matched\n"), std::string::npos) << out;
  EXPECT_NE(out.find("body $.hits (length)"), std::string::npos) << out;
  const std::string log = read_file(repo / "rust/app-cases/shadow/mismatches.jsonl");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("\"path\":\"$.hits\""), std::string::npos) << log;
  for (const char* value : {"dune", "Dune", "search"})
    EXPECT_EQ(log.find(value), std::string::npos) << value << " in " << log;
  EXPECT_TRUE(fs::is_empty(temp)) << fs::directory_iterator(temp)->path();
}

TEST(AppShadowCli, TerminationEndsBothServersAndLeavesNoTemporaryFolder) {
  ScratchDir scratch;
  const fs::path repo = fs::canonical(scratch.path());
  const fs::path site = repo / "site";
  write_file(site / "a.txt", "a\n");
  write_file(repo / "rust/app-cases/zelvane.json",
             "{\"schema\":\"zelvane/app-cases@1\",\"name\":\"site\",\"run\":[\"python3\",\"-m\","
             "\"http.server\",\"--bind\",\"127.0.0.1\",\"--directory\",\"" +
                 site.string() + "\"],\"http\":{\"args\":[\"{port}\"]}}\n");
  const fs::path temp = repo / "tmp";
  fs::create_directories(temp);
  BinaryOptions options;
  options.cwd = repo;
  options.env["TMPDIR"] = temp.string();
  options.env["ZELVANE_BIN"] = ZELVANE_BINARY;
  options.env["BUILD"] = "python3 -m http.server --bind 127.0.0.1 --directory " + site.string();
  options.env["SITE"] = site.string();
  // While it serves, three processes name the site: zelvane (its --build), the original and the
  // build; after the signal, none.
  const BinaryRun run = run_shell(
      "\"$ZELVANE_BIN\" app shadow . --build \"$BUILD\" >out.txt 2>err.txt &\n"
      "pid=$!\n"
      "for i in $(seq 1 300); do grep -q '^Shadowing on' out.txt && break; sleep 0.1; done\n"
      "addr=$(sed -n 's|^Shadowing on http://\\([0-9.]*:[0-9]*\\):.*|\\1|p' out.txt)\n"
      "curl -s \"http://$addr/a.txt\"\n"
      "ps -eo args | grep -c \"[d]irectory $SITE\"\n"
      "kill -TERM $pid; wait $pid; echo \"exit $?\"\n"
      "ps -eo args | grep -c \"[d]irectory $SITE\" || true\n"
      "curl -s -o /dev/null \"http://$addr/a.txt\" || echo closed\n",
      options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "a\n3\nexit 143\n0\nclosed\n") << read_file(repo / "err.txt");
  EXPECT_TRUE(fs::is_empty(temp)) << fs::directory_iterator(temp)->path();
}

// A small HTTP/1.1 server that keeps connections open, as most do; `/die` makes it answer and
// then exit with status 3 after a line on its standard error.
constexpr std::string_view kKeepAliveApp = R"py(import http.server, os, sys

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        body = self.path.encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        if self.path == "/die":
            print("stopping on request", file=sys.stderr, flush=True)
            os._exit(3)
    def log_message(self, *args):
        pass

http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
)py";

// 300 idle connections and 50 that sent half a head take every place; then a plain GET, three
// pipelined GETs on one connection, a keep-alive client and the request that ends the original.
constexpr std::string_view kClient = R"py(import http.client, socket, sys

host, port = sys.argv[1].rsplit(":", 1)
port = int(port)

def connect():
    # Far shorter than the proxy's time-out: only a proxy that makes room answers in time.
    return socket.create_connection((host, port), timeout=60)

def read_all(s):
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            return data
        data += chunk

waiting = [connect() for _ in range(300)]
for _ in range(50):
    waiting.append(connect())
    waiting[-1].sendall(b"GET /slow HTTP/1.1\r\nHost: t\r\n")
with connect() as s:
    s.sendall(b"GET /plain HTTP/1.1\r\nHost: t\r\n\r\n")
    print(read_all(s).split(b"\r\n\r\n", 1)[1].decode())
with connect() as s:
    s.sendall(b"".join(b"GET /p%d HTTP/1.1\r\nHost: t\r\n\r\n" % i for i in range(3)))
    answer = read_all(s)
    print(answer.count(b"HTTP/1.1 200"), b"\r\nConnection: close\r\n\r\n/p0" in answer)
keep = http.client.HTTPConnection(host, port, timeout=60)
for path in ("/k1", "/k2"):
    keep.request("GET", path)
    reply = keep.getresponse()
    print(reply.status, reply.read().decode(), reply.getheader("Connection"))
with connect() as s:
    s.sendall(b"GET /die HTTP/1.1\r\nHost: t\r\n\r\n")
    print(read_all(s).split(b"\r\n\r\n", 1)[1].decode())
)py";

// The proxy keeps serving new clients while idle and half-sent connections fill its places,
// closes every connection after its answer and says so, and ends the run with an error naming
// the original's exit status and last output once the original has exited.
TEST(AppShadowCli, IdleClientsPipeliningAndAnOriginalThatExits) {
  ScratchDir scratch;
  const fs::path repo = fs::canonical(scratch.path());
  write_file(repo / "app.py", std::string(kKeepAliveApp));
  write_file(repo / "client.py", std::string(kClient));
  write_file(repo / "rust/app-cases/zelvane.json",
             "{\"schema\":\"zelvane/app-cases@1\",\"name\":\"app\",\"run\":[\"python3\",\"" +
                 (repo / "app.py").string() + "\"],\"http\":{\"args\":[\"{port}\"]}}\n");
  const fs::path temp = repo / "tmp";
  fs::create_directories(temp);
  BinaryOptions options;
  options.cwd = repo;
  options.env["TMPDIR"] = temp.string();
  options.env["ZELVANE_BIN"] = ZELVANE_BINARY;
  options.env["BUILD"] = "python3 " + (repo / "app.py").string();
  options.env["APP"] = (repo / "app.py").string();
  const BinaryRun run = run_shell(
      "\"$ZELVANE_BIN\" app shadow . --build \"$BUILD\" --timeout 600 >out.txt 2>err.txt &\n"
      "pid=$!\n"
      "for i in $(seq 1 300); do grep -q '^Shadowing on' out.txt && break; sleep 0.1; done\n"
      "addr=$(sed -n 's|^Shadowing on http://\\([0-9.]*:[0-9]*\\):.*|\\1|p' out.txt)\n"
      "python3 client.py \"$addr\"\n"
      "for i in $(seq 1 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
      "kill -TERM $pid 2>/dev/null; wait $pid; echo \"exit $?\"\n"
      "ps -eo args | grep -c \"[p]ython3 $APP\" || true\n",
      options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "/plain\n"
            "1 True\n"
            "200 /k1 close\n200 /k2 close\n"
            "/die\n"
            "exit 2\n0\n")
      << run.err << read_file(repo / "out.txt") << read_file(repo / "err.txt");
  EXPECT_EQ(read_file(repo / "err.txt"),
            "error: the original can answer no more requests: `python3 " +
                (repo / "app.py").string() + "` exited (exit status: 3):\nstopping on request\n");
  EXPECT_TRUE(fs::is_empty(temp)) << fs::directory_iterator(temp)->path();
}

}  // namespace
}  // namespace zelvane::testing
