/*
 * Tests the replay in three layers: the comparison of one answer with its recording, the tally of
 * many, and whole replays. The first two work on values built in memory and need no server. The
 * `HttpReplayRun` tests write a small Python server and three cases into a scratch folder, then
 * start that server through `replay_http_cases`, so they need `python3` on the machine. `fields`
 * reduces problems to their names, which lets a test check both which differences are told and in
 * what order.
 */
#include "app_replay/http_replay.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "case_files/cases_folder.h"
#include "support/error_text.h"
#include "support/file_tree.h"

namespace zelvane::app_record {
namespace {

using model::Problem;

// The header names are in mixed case to check that they match the lower-case keys of a response,
// and the wildcard accepts any request id.
HttpCase recorded_case() {
  HttpCase http_case{.name = "get-user", .status = 200};
  http_case.request.method = "GET";
  http_case.request.path = "/users/1?full=1";
  http_case.headers = {{"Content-Type", "application/json"}, {"X-Request-Id", "[..]"}};
  http_case.body = "{\"id\": 1}\n";
  return http_case;
}

ServerReply answered(std::uint16_t status, std::map<std::string, std::string> headers,
                     std::string body) {
  return ServerReply{.response = http::HttpResponse{status, std::move(headers), std::move(body)}};
}

// The keys are lower case because the comparison looks a header up by its lowered name.
const std::map<std::string, std::string> kSameHeaders = {{"content-type", "application/json"},
                                                         {"x-request-id", "abc-123"}};

std::vector<std::string> fields(const std::vector<Problem>& problems) {
  std::vector<std::string> out;
  for (const Problem& problem : problems)
    out.push_back(problem.field);
  return out;
}

TEST(HttpCaseProblems, AnAnswerLikeTheRecordingHasNoProblem) {
  EXPECT_TRUE(
      http_case_problems({}, {}, recorded_case(), answered(200, kSameHeaders, "{\"id\": 1}\n"))
          .empty());
}

// The body is the recorded one, so it adds no problem. The request id is missing altogether: its
// wildcard accepts any value but still requires the header to be there.
TEST(HttpCaseProblems, StatusAndHeaderDifferencesAreTold) {
  std::map<std::string, std::string> headers = {{"content-type", "text/plain"}};
  std::vector<Problem> problems =
      http_case_problems({}, {}, recorded_case(), answered(404, headers, "{\"id\": 1}\n"));
  ASSERT_EQ(fields(problems),
            (std::vector<std::string>{"status", "header Content-Type", "header X-Request-Id"}));
  EXPECT_EQ(problems[0].detail, "expected 200, got 404\n");
  EXPECT_EQ(problems[0].at->kind, "200\u2192404");
  EXPECT_EQ(problems[0].at->channel, "status");
  EXPECT_EQ(problems[1].detail, "- application/json\n+ text/plain\n");
  EXPECT_EQ(problems[1].at->channel, "header Content-Type");
  EXPECT_EQ(problems[2].detail, "- [..]\n(missing)\n");
  EXPECT_EQ(problems[2].at->kind, "missing key");
}

// `date` is ignored when a build merely adds it, but once recorded it must be sent, even where its
// value is a wildcard.
TEST(HttpCaseProblems, ARecordedVolatileHeaderIsStillRequired) {
  HttpCase http_case = recorded_case();
  http_case.headers["date"] = "[..]";
  std::vector<Problem> problems =
      http_case_problems({}, {}, http_case, answered(200, kSameHeaders, "{\"id\": 1}\n"));
  EXPECT_EQ(fields(problems), (std::vector<std::string>{"header date"}));
}

TEST(HttpCaseProblems, ExtraHeadersAreToldOnlyForCasesRecordedExactly) {
  struct Row {
    const char* label;
    bool listed;
    std::optional<std::vector<std::string>> optional_headers;
    std::vector<std::string> expected;
  };
  // In each row the response has the same four added headers. `date` and `server-timing` are never
  // told; `etag` is told only when the case has a list of optional headers that does not name it;
  // `x-cache` is told whenever the case is listed.
  const std::vector<Row> rows = {
      {"not listed", false, std::nullopt, {}},
      {"listed, no optional headers", true, std::nullopt, {"header x-cache"}},
      {"listed, optional headers",
       true,
       std::vector<std::string>{},
       {"header etag", "header x-cache"}},
      {"listed, etag optional", true, std::vector<std::string>{"etag"}, {"header x-cache"}},
  };
  std::map<std::string, std::string> headers = kSameHeaders;
  headers.insert(
      {{"etag", "\"v1\""}, {"date", "today"}, {"server-timing", "db;dur=1"}, {"x-cache", "HIT"}});
  for (const Row& row : rows) {
    HttpCase http_case = recorded_case();
    http_case.optional_headers = row.optional_headers;
    // The name "get" is only the start of "get-user", so this row also checks that a case is
    // listed by its whole name.
    const std::vector<std::string> recorded =
        row.listed ? std::vector<std::string>{"get-user"} : std::vector<std::string>{"get"};
    std::vector<Problem> problems =
        http_case_problems({}, recorded, http_case, answered(200, headers, "{\"id\": 1}\n"));
    EXPECT_EQ(fields(problems), row.expected) << row.label;
    for (const Problem& problem : problems)
      EXPECT_EQ(problem.at->kind, "extra key") << row.label;
  }
  // With no optional list, `etag` is passed over as volatile, which leaves `x-cache` as the one
  // problem whose text is checked.
  HttpCase http_case = recorded_case();
  std::vector<Problem> problems = http_case_problems(
      {}, std::vector<std::string>{"get-user"}, http_case, answered(200, headers, "{\"id\": 1}\n"));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].detail, "the original did not send it, the build sent `HIT`\n");
}

TEST(HttpCaseProblems, NoResponseSkipsTheAnswerButNotTheEffects) {
  HttpCase http_case = recorded_case();
  http_case.effects = "POST /hook\n";
  // This reply has an error and no response, yet it carries effects: the failed dump gives the
  // first "effects" problem, and the difference from the recorded `POST /hook` gives the second.
  ServerReply answer{.error = "connection closed", .effects = "(db dump failed: exit 1)\n"};
  std::vector<Problem> problems = http_case_problems({}, {}, http_case, answer);
  ASSERT_EQ(fields(problems), (std::vector<std::string>{"response", "effects", "effects"}));
  EXPECT_EQ(problems[0].detail, "no response: connection closed\n");
  EXPECT_EQ(problems[0].at->kind, "no response");
  EXPECT_EQ(problems[1].detail, "(db dump failed: exit 1): the database state was not compared\n");
  EXPECT_EQ(problems[1].at->kind, "db dump failed");
  EXPECT_NE(problems[2].detail.find("POST /hook"), std::string::npos);
}

TEST(HttpCaseProblems, BodiesAreComparedWithWildcardsAndInAnyOrderWhenAsked) {
  HttpCase http_case = recorded_case();
  http_case.headers.clear();
  // The second line is a pattern: `b 42` matches it in place, and also in the other order once the
  // rule below names the body.
  http_case.body = "a\nb [..]\n";
  EXPECT_TRUE(http_case_problems({}, {}, http_case, answered(200, {}, "a\nb 42\n")).empty());
  // Without a rule the same two lines swapped are a difference.
  std::vector<Problem> problems =
      http_case_problems({}, {}, http_case, answered(200, {}, "b 42\na\n"));
  EXPECT_EQ(fields(problems), (std::vector<std::string>{"body"}));
  CompareRules rules;
  rules.unordered["get-user"] = {"body"};
  EXPECT_TRUE(http_case_problems(rules, {}, http_case, answered(200, {}, "b 42\na\n")).empty());
  // With no recorded body there is nothing to compare, so any text passes.
  http_case.body.reset();
  EXPECT_TRUE(http_case_problems({}, {}, http_case, answered(200, {}, "anything")).empty());
}

TEST(HttpReplayTally, CountsFailuresAndFallbacks) {
  std::vector<HttpCase> cases(4, recorded_case());
  for (std::size_t i = 0; i < cases.size(); ++i)
    cases[i].name = "c" + std::to_string(i);
  std::vector<std::vector<Problem>> problems(4);
  // The failing case is c2 and the one that fell back is c1, which shows that the two counts are
  // independent: c1 still passes.
  problems[2].push_back(Problem{"status", "expected 200, got 404\n", std::nullopt});
  model::ReplayOutcome outcome =
      tally_http_replay({"./app"}, cases, problems,
                        std::vector<std::optional<bool>>{false, true, false, false}, "r.md");
  EXPECT_EQ(outcome.total, 4u);
  EXPECT_EQ(outcome.passed, 3u);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].case_, "c2");
  EXPECT_EQ(outcome.failures[0].args, (std::vector<std::string>{"GET", "/users/1?full=1"}));
  ASSERT_TRUE(outcome.fallback);
  EXPECT_EQ(outcome.fallback->names, (std::vector<std::string>{"c1"}));
  EXPECT_EQ(outcome.fallback->cases, 1u);
  EXPECT_EQ(outcome.fallback->total, 4u);
  EXPECT_DOUBLE_EQ(outcome.fallback->rate, 0.25);

  // Four entries are given here but none has a value, so there is no fallback to report rather
  // than a rate of 0.
  EXPECT_FALSE(
      tally_http_replay({"./app"}, cases, problems, std::vector<std::optional<bool>>(4), "r.md")
          .fallback);
}

// A server answering "/hello" with a greeting, closing "/drop" unanswered and answering every
// other path with 404.
constexpr const char* kServer = R"(import os
from http.server import BaseHTTPRequestHandler, HTTPServer
class H(BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        if self.path == "/drop":
            self.close_connection = True
            return
        found = self.path == "/hello"
        body = b"hi\n" if found else b"nothing here\n"
        self.send_response(200 if found else 404)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
HTTPServer(("127.0.0.1", int(os.environ["PORT"])), H).serve_forever()
)";

// Each test gets its own folder, config and cases, and may change `config` or `build` before it
// calls `replay`, since they are read only then.
struct HttpReplayRun : ::testing::Test {
  ScratchDir repo{"http-replay-run"};
  model::Config config = model::Config::new_app("app");
  std::vector<std::string> build;

  void SetUp() override {
    testing::write_file(repo.path() / "server.py", kServer);
    build = {"python3", (repo.path() / "server.py").string()};
    config.http = model::HttpConfig{};
    std::vector<HttpCase> cases;
    for (const char* path : {"/drop", "/hello", "/missing"}) {
      // `path + 1` skips the slash, so "/drop" becomes "get-drop". All three are recorded with
      // status 200 and the body `hi`, which only "/hello" answers; the other two must fail.
      HttpCase http_case{.name = std::string("get-") + (path + 1), .status = 200};
      http_case.request.path = path;
      http_case.headers = {{"Content-Type", "text/plain"}};
      http_case.body = "hi\n";
      cases.push_back(http_case);
    }
    // The cases go to disk because the replay reads them from the repository's folder.
    write_http_cases(app_cases_dir(repo.path()) / "http", cases, {});
  }
  // The port is left open and the server takes its number from `PORT`. The last argument is false,
  // so nothing is sent again to settle an order.
  model::ReplayOutcome replay(const std::optional<std::string>& name = std::nullopt) {
    return replay_http_cases(repo.path(), config, {}, build, std::nullopt, name,
                             std::chrono::seconds(10), false);
  }
};

// The expected failures follow the cases' order: get-drop first, then get-missing. The 404 answer
// has the recorded content type, so it differs only in status and body.
TEST_F(HttpReplayRun, ComparesEveryAnswerOfTheRunningBuild) {
  model::ReplayOutcome outcome = replay();
  EXPECT_EQ(outcome.total, 3u);
  EXPECT_EQ(outcome.passed, 1u);
  EXPECT_FALSE(outcome.fallback);
  EXPECT_EQ(outcome.report, app_cases_dir(repo.path()) / "replay-report.md");
  ASSERT_EQ(outcome.failures.size(), 2u);
  // The unanswered request is told alone, and the same running build answers the next ones.
  EXPECT_EQ(fields(outcome.failures[0].problems), (std::vector<std::string>{"response"}));
  EXPECT_TRUE(outcome.failures[0].problems[0].detail.starts_with("no response: "));
  const model::Failure& failure = outcome.failures[1];
  EXPECT_EQ(failure.case_, "get-missing");
  EXPECT_EQ(failure.args, (std::vector<std::string>{"GET", "/missing"}));
  EXPECT_EQ(fields(failure.problems), (std::vector<std::string>{"status", "body"}));
  EXPECT_EQ(failure.problems[0].detail, "expected 200, got 404\n");

  // The total counts only the cases left after the choice by name.
  EXPECT_EQ(replay("get-hello").total, 1u);
}

TEST_F(HttpReplayRun, ComparesTheEffectsOfEveryRequest) {
  // The dump command prints `rows=1` after the request while the case is about to be given
  // `rows=0`, so the effects alone differ.
  config.effects = model::EffectsConfig{.db_dump = "echo rows=1"};
  HttpCase hello = read_http_case(app_cases_dir(repo.path()) / "http",
                                  app_cases_dir(repo.path()) / "http" / "get-hello.toml");
  hello.effects = "rows=0\n";
  write_http_cases(app_cases_dir(repo.path()) / "http", std::vector<HttpCase>{hello}, {});
  // Asking for the case by name keeps the result independent of the other cases in the folder.
  model::ReplayOutcome outcome = replay("get-hello");
  ASSERT_EQ(outcome.failures.size(), 1u);
  const std::vector<Problem>& problems = outcome.failures[0].problems;
  ASSERT_EQ(fields(problems), (std::vector<std::string>{"effects"}));
  EXPECT_NE(problems[0].detail.find("rows=1"), std::string::npos) << problems[0].detail;

  // A dump command that fails is told ahead of the effects comparison, so its problem is the first
  // one.
  config.effects = model::EffectsConfig{.db_dump = "exit 3"};
  outcome = replay("get-hello");
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].problems.at(0).at->kind, "db dump failed");
}

TEST_F(HttpReplayRun, RefusesBeforeStartingTheBuild) {
  // This program does not exist, so an attempt to start it could not end in the messages expected
  // below: they show that the checks come first.
  build = {"/nonexistent/never-started"};
  EXPECT_EQ(testing::error_of([&] { replay("nope"); }),
            "no case named nope; the cases are: get-drop, get-hello, get-missing");
  // The config now names a fresh path although the fixture's cases were written without a snapshot
  // of it.
  config.http->fresh = {"data"};
  EXPECT_EQ(testing::error_of([&] { replay(); }),
            fmt::format("no {}: record again to snapshot the fresh files",
                        display_path(app_cases_dir(repo.path()) / "http" / "files")));
}

}  // namespace
}  // namespace zelvane::app_record
