// `zelvane app shadow` through the binary, with Python's own http.server as the original and as
// a build that serves one file differently, and curl as the client: the client gets the
// original's bytes, the build's difference is logged as a shape, the kept request leaves out its
// secrets, and no server or temporary folder outlives the run.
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

}  // namespace
}  // namespace zelvane::testing
