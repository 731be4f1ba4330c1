/*
 * Checks how requests become named cases, how trap requests are chosen and capped, and how the
 * answers of two server starts merge into case files. The first two tests work on plain data; the
 * fixture tests run a small Python server through `record_http_cases`. That server counts its
 * starts in a file and varies its answers by the count, so each path shows one kind of
 * disagreement between runs. The fixture writes the inputs file and clears the count before each
 * recording.
 */
#include "app_record/http_recording.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/scratch.h"
#include "case_files/http_case_file.h"
#include "case_files/http_input_json.h"
#include "support/error_text.h"
#include "support/file_tree.h"
#include "support/processes.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::read_file;
using testing::write_file;

http::HttpInput request(std::string method, std::string path) {
  http::HttpInput input;
  input.method = std::move(method);
  input.path = std::move(path);
  return input;
}

TEST(AddHttpCase, NamesCasesByLabelOrByKindCounterAndPath) {
  HttpCaseList list;
  EXPECT_TRUE(
      add_http_case(list, HttpCaseKind::Example, std::nullopt, request("GET", "/users/42?x=1")));
  // The refused repeat uses up no number: `examples` is still 1 at the end.
  EXPECT_FALSE(
      add_http_case(list, HttpCaseKind::Example, std::nullopt, request("GET", "/users/42?x=1")));
  // Inputs are always admitted, a repeated one too.
  EXPECT_TRUE(
      add_http_case(list, HttpCaseKind::Input, std::nullopt, request("GET", "/users/42?x=1")));
  EXPECT_TRUE(add_http_case(list, HttpCaseKind::Input, "Create a User!", request("POST", "/u")));
  // The slug `create-a-user` is taken, so the input counter is appended. This is the third input,
  // hence `-3` and not `-2`.
  EXPECT_TRUE(add_http_case(list, HttpCaseKind::Input, "Create a User!", request("PUT", "/u")));
  // A label with no letter or digit gives no slug, so the name falls back to kind, counter and
  // method. The path `/` has no first piece and yields `root`.
  EXPECT_TRUE(add_http_case(list, HttpCaseKind::Input, "?!", request("GET", "/")));
  // With nothing before the question mark, the query text supplies the path piece, `q-1`.
  EXPECT_TRUE(add_http_case(list, HttpCaseKind::Trap, std::nullopt, request("GET", "?q=1")));
  std::vector<std::string> names;
  for (const auto& [name, input] : list.cases)
    names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"example-001-get-users", "input-001-get-users",
                                             "create-a-user", "create-a-user-3",
                                             "input-004-get-root", "trap-001-get-q-1"}));
  EXPECT_EQ(list.examples, 1u);
  EXPECT_EQ(list.inputs, 4u);
}

TEST(HttpTrapRequests, AdmitsThreeHundredAfterTheMissingRouteProbe) {
  // 60 bases with 8 distinct integer traps each, and one base equal to a trap of the first.
  std::vector<http::HttpInput> bases;
  for (int i = 0; i < 60; ++i)
    bases.push_back(request("GET", "/a" + std::to_string(i) + "/1"));
  // As a base, this path may no longer appear among the traps, and the variants made from it add
  // nothing to the total beyond those of `/a0/1`.
  bases.push_back(request("GET", "/a0/-7"));
  const auto [traps, dropped] = http_trap_requests(bases);
  ASSERT_EQ(traps.size(), 300u);
  EXPECT_EQ(traps[0].path, "/zelvane-missing");
  EXPECT_EQ(traps[1].path, "/a1/-7");  // the first base's first trap is a base itself
  // Index 0 is the probe and 1 to 59 hold the first traps of `/a1` to `/a59`, so the second turn
  // starts at 60.
  EXPECT_EQ(traps[60].path, "/a0/0");  // then the second trap of each base in turn
  // The probe and 480 distinct traps, less the one equal to a base: 300 kept, the rest dropped.
  EXPECT_EQ(dropped, 1 + 480 - 1 - 300u);
}

// A server that counts its starts in the file $RUN_COUNTER (runs.txt of its working folder when
// unset) and answers by path: /noisy with a header that
// changes and one only the second start sends, /flaky with another status the second time,
// /slow too late the second time, /clash with wildcard text that changes, /secret with the
// value of API_TOKEN.
constexpr const char* kServer = R"(import os, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
counter = os.environ.get("RUN_COUNTER", "runs.txt")
run = int(open(counter).read()) + 1 if os.path.exists(counter) else 1
open(counter, "w").write(str(run))
class H(BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        status, body, headers = 200, b"stable", {"X-Request-Id": "req-%d" % run, "ETag": "same"}
        if run == 2: headers["X-Second"] = "yes"
        if self.path == "/flaky" and run == 2: status = 500
        if self.path == "/slow" and run == 2: time.sleep(3)
        if self.path == "/clash": body = ("[..] run %d" % run).encode()
        if self.path == "/secret": body = os.environ.get("API_TOKEN", "").encode()
        self.send_response(status)
        for k, v in headers.items(): self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
ThreadingHTTPServer(("127.0.0.1", int(os.environ["PORT"])), H).serve_forever()
)";

// Member order matters: `counter` is built from `elsewhere`, and `counter_env` from `counter`. The
// count lives outside `repo` because a run that changes the repository is refused; `counter_env`
// is optional so that a test can drop it and provoke that refusal.
struct HttpRecording : ::testing::Test {
  ScratchDir repo{"http-recording-test"};
  ScratchDir elsewhere{"http-recording-counter"};
  const fs::path counter = elsewhere.path() / "runs.txt";
  std::optional<testing::ScopedEnv> counter_env{std::in_place, "RUN_COUNTER", counter.string()};
  model::Config config = model::Config::new_app("server");

  void SetUp() override {
    write_file(repo.path() / "server.py", kServer);
    config.run = {"python3", "server.py"};
    config.http = model::HttpConfig{};
    // Shorter than the 3 seconds the server sleeps on `/slow` in its second run, so that request
    // times out there.
    config.timeout_secs = 1;
  }
  model::RecordOutcome record(const std::string& paths) {
    std::string lines;
    // Cases are numbered in the order of this array, whatever the order within `paths`.
    for (const char* path : {"/noisy", "/flaky", "/slow", "/clash", "/secret"})
      if (paths.find(path) != std::string::npos)
        lines += std::string("{\"path\":\"") + path + "\"}\n";
    write_file(repo.path() / "inputs.jsonl", lines);
    // Without this, a second call in the same test would count on from 3 and miss the server's
    // `run == 2` branches.
    fs::remove(counter);
    HttpRecordRequest request;
    request.inputs = repo.path() / "inputs.jsonl";
    request.traps = false;
    return record_http_cases(repo.path(), config, compile_normalizers(config), request,
                             std::nullopt, repo.path() / "http");
  }
};

TEST_F(HttpRecording, MergesTheTwoRunsOfEachRequest) {
  const model::RecordOutcome outcome = record("/noisy /flaky /slow");
  EXPECT_EQ(outcome.recorded,
            (std::vector<std::string>{"input-001-get-noisy", "input-002-get-flaky"}));
  // The request that timed out keeps its number 003, though no case is recorded for it.
  EXPECT_EQ(outcome.timed_out, std::vector<std::string>{"input-003-get-slow"});
  EXPECT_EQ(outcome.unstable, std::vector<std::string>{"input-002-get-flaky"});
  // Both recorded cases are noisy because the server sends `X-Request-Id` on every path, `req-1`
  // and then `req-2`.
  EXPECT_EQ(outcome.noisy, outcome.recorded);
  ASSERT_FALSE(outcome.noise.empty());
  EXPECT_EQ(outcome.noise[0].field, "headers");

  const HttpCase noisy =
      read_http_case(repo.path() / "http", repo.path() / "http" / "input-001-get-noisy.toml");
  EXPECT_EQ(noisy.status, 200);
  // The common prefix `req-` is kept and the changing digit becomes the wildcard. The etag is a
  // wildcard although both runs sent `same`. Names are stored in lower case, and the
  // `Content-Length` the server sent is left out.
  EXPECT_EQ(noisy.headers,
            (std::map<std::string, std::string>{{"etag", "[..]"}, {"x-request-id", "req-[..]"}}));
  EXPECT_EQ(noisy.optional_headers, std::vector<std::string>{"x-second"});
  EXPECT_EQ(noisy.body, "stable");
  // The status of the first run is kept, not the 500 of the second.
  EXPECT_EQ(read_http_case(repo.path() / "http", repo.path() / "http" / "input-002-get-flaky.toml")
                .status,
            200);
  EXPECT_FALSE(fs::exists(repo.path() / "http" / "input-003-get-slow.toml"));
}

TEST_F(HttpRecording, RefusesWildcardClashesAndSecretsWritingNothing) {
  EXPECT_EQ(error_of([&] { record("/clash"); }),
            "the original prints `[..]` or a `...` line itself in input-001-get-clash (body), and "
            "its two runs also differ there: the recording would read that text as a wildcard. "
            "Make the runs agree (`--normalize name=regex` for the part that changes) and record "
            "again");
  // Both runs return this same value, so the answers agree and it is the secret check that refuses
  // the recording.
  const testing::ScopedEnv token("API_TOKEN", "s3cret-value-123");
  EXPECT_TRUE(error_of([&] { record("/secret"); })
                  .starts_with("the recording holds the value of an environment variable whose "
                               "name says it is a secret, in input-001-get-secret ($API_TOKEN)"));
  EXPECT_FALSE(fs::exists(repo.path() / "http"));
}

// The same server counting its starts in the repository: its second run would start from the
// first one's state, so the recording stops after the first run and writes nothing.
TEST_F(HttpRecording, RefusesARunThatChangedTheRepository) {
  // Without the variable the server counts in `runs.txt` of its working folder, which puts the
  // file in the repository.
  counter_env.reset();
  const std::string error = error_of([&] { record("/noisy"); });
  EXPECT_TRUE(error.starts_with(
      "the server's first run while it was recorded changed the repository: runs.txt "
      "(added). A run must leave the user's files as they are and start from the same files "
      "each time; nothing was recorded. Give each path it writes (`runs.txt`) with `--fresh` so "
      "that every run works on a copy of it in its working folder, and record again; `--fresh` "
      "cannot help a program that writes beside its own source (a path made from `__file__`, "
      "`__dirname` or the like) or at an absolute path: make it find that file in its working "
      "folder or take its path from an argument or an environment variable first. The files "
      "were put back as they were before the runs (the versions the runs left are kept in "
      "rust/.app-record/changed/"))
      << error;
  EXPECT_FALSE(fs::exists(repo.path() / "http"));
  // The file did not exist before the run, so putting things back means removing it.
  EXPECT_FALSE(fs::exists(repo.path() / "runs.txt"));
}

}  // namespace
}  // namespace zelvane::app_record
