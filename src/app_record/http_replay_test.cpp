/*
 * Checks the comparison of a build's answer with its recorded case, and the tally made from such
 * comparisons, without running a server. The comparison tests start from `recorded_case`, change a
 * part of it or of the answer, and look at the problems that come back, their order included. The
 * last test hands the tally ready-made problem lists and fallback flags, matched to the cases by
 * index.
 */
#include "app_record/http_replay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvane::app_record {
namespace {

using model::Problem;

// Optional headers and effects stay unset. Each call returns a new case, so a test can change its
// copy freely.
HttpCase recorded_case() {
  HttpCase http_case{.name = "get-user", .status = 200};
  http_case.request.method = "GET";
  http_case.request.path = "/users/1?full=1";
  http_case.headers = {{"Content-Type", "application/json"}, {"X-Request-Id", "[..]"}};
  http_case.body = "{\"id\": 1}\n";
  return http_case;
}

HttpCaseAnswer answered(std::uint16_t status, std::map<std::string, std::string> headers,
                        std::string body) {
  return HttpCaseAnswer{.response =
                            http::HttpResponse{status, std::move(headers), std::move(body)}};
}

// The names differ in case from the recording's `Content-Type` and `X-Request-Id`, so a match
// shows that case is ignored; `abc-123` is covered by the recorded wildcard.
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

TEST(HttpCaseProblems, StatusAndHeaderDifferencesAreTold) {
  std::map<std::string, std::string> headers = {{"content-type", "text/plain"}};
  std::vector<Problem> problems =
      http_case_problems({}, {}, recorded_case(), answered(404, headers, "{\"id\": 1}\n"));
  // The header fields keep the recording's spelling, not the answer's, and the equal body adds no
  // entry.
  ASSERT_EQ(fields(problems),
            (std::vector<std::string>{"status", "header Content-Type", "header X-Request-Id"}));
  EXPECT_EQ(problems[0].detail, "expected 200, got 404\n");
  EXPECT_EQ(problems[0].at->kind, "200\u2192404");
  EXPECT_EQ(problems[0].at->channel, "status");
  EXPECT_EQ(problems[1].detail, "- application/json\n+ text/plain\n");
  EXPECT_EQ(problems[1].at->channel, "header Content-Type");
  // A wildcard accepts a changed value but not an absent header.
  EXPECT_EQ(problems[2].detail, "- [..]\n(missing)\n");
  EXPECT_EQ(problems[2].at->kind, "missing key");
}

// A `date` header that only the build sends is passed over, as the next test shows, but a recorded
// one must be present even when its value is a wildcard.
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
    // Unset and empty differ: without a list an added `etag` goes untold, with an empty list it is
    // a problem.
    std::optional<std::vector<std::string>> optional_headers;
    std::vector<std::string> expected;
  };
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
  // `date` and `server-timing` are in no row's expected list: as additions they are ignored even
  // for a listed case.
  headers.insert(
      {{"etag", "\"v1\""}, {"date", "today"}, {"server-timing", "db;dur=1"}, {"x-cache", "HIT"}});
  for (const Row& row : rows) {
    HttpCase http_case = recorded_case();
    http_case.optional_headers = row.optional_headers;
    // `get` is a prefix of `get-user`, so the unlisted row also shows that a name must match
    // whole.
    const std::vector<std::string> recorded =
        row.listed ? std::vector<std::string>{"get-user"} : std::vector<std::string>{"get"};
    std::vector<Problem> problems =
        http_case_problems({}, recorded, http_case, answered(200, headers, "{\"id\": 1}\n"));
    EXPECT_EQ(fields(problems), row.expected) << row.label;
    for (const Problem& problem : problems)
      EXPECT_EQ(problem.at->kind, "extra key") << row.label;
  }
  HttpCase http_case = recorded_case();
  std::vector<Problem> problems = http_case_problems(
      {}, std::vector<std::string>{"get-user"}, http_case, answered(200, headers, "{\"id\": 1}\n"));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].detail, "the original did not send it, the build sent `HIT`\n");
}

TEST(HttpCaseProblems, NoResponseSkipsTheAnswerButNotTheEffects) {
  HttpCase http_case = recorded_case();
  http_case.effects = "POST /hook\n";
  // `response` is left absent, so the recorded status, headers and body produce no problems of
  // their own.
  HttpCaseAnswer answer{.error = "connection closed", .effects = "(db dump failed: exit 1)\n"};
  std::vector<Problem> problems = http_case_problems({}, {}, http_case, answer);
  ASSERT_EQ(fields(problems), (std::vector<std::string>{"response", "effects", "effects"}));
  EXPECT_EQ(problems[0].detail, "no response: connection closed\n");
  EXPECT_EQ(problems[0].at->kind, "no response");
  EXPECT_EQ(problems[1].detail, "(db dump failed: exit 1): the database state was not compared\n");
  EXPECT_EQ(problems[1].at->kind, "db dump failed");
  // The failed dump is one problem; the recorded `POST /hook`, absent from the build's effects, is
  // a second one.
  EXPECT_NE(problems[2].detail.find("POST /hook"), std::string::npos);
}

TEST(HttpCaseProblems, BodiesAreComparedWithWildcardsAndInAnyOrderWhenAsked) {
  HttpCase http_case = recorded_case();
  // The answers below carry no headers, so the recorded ones would be reported as missing beside
  // the body result.
  http_case.headers.clear();
  http_case.body = "a\nb [..]\n";
  EXPECT_TRUE(http_case_problems({}, {}, http_case, answered(200, {}, "a\nb 42\n")).empty());
  std::vector<Problem> problems =
      http_case_problems({}, {}, http_case, answered(200, {}, "b 42\na\n"));
  EXPECT_EQ(fields(problems), (std::vector<std::string>{"body"}));
  CompareRules rules;
  // The key is the case name and the value lists the fields whose lines may come in any order, so
  // the swapped body now passes.
  rules.unordered["get-user"] = {"body"};
  EXPECT_TRUE(http_case_problems(rules, {}, http_case, answered(200, {}, "b 42\na\n")).empty());
  // With no recorded body there is nothing to compare, and whatever the build sends passes.
  http_case.body.reset();
  EXPECT_TRUE(http_case_problems({}, {}, http_case, answered(200, {}, "anything")).empty());
}

TEST(HttpReplayTally, CountsFailuresAndFallbacks) {
  std::vector<HttpCase> cases(4, recorded_case());
  for (std::size_t i = 0; i < cases.size(); ++i)
    cases[i].name = "c" + std::to_string(i);
  std::vector<std::vector<Problem>> problems(4);
  problems[2].push_back(Problem{"status", "expected 200, got 404\n", std::nullopt});
  model::ReplayOutcome outcome =
      tally_http_replay({"./app"}, cases, problems,
                        std::vector<std::optional<bool>>{false, true, false, false}, "r.md");
  EXPECT_EQ(outcome.total, 4u);
  // `c1` used a fallback but still counts as passed; only `c2` has problems, so 4 - 1 = 3.
  EXPECT_EQ(outcome.passed, 3u);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].case_, "c2");
  EXPECT_EQ(outcome.failures[0].args, (std::vector<std::string>{"GET", "/users/1?full=1"}));
  ASSERT_TRUE(outcome.fallback);
  EXPECT_EQ(outcome.fallback->names, (std::vector<std::string>{"c1"}));
  EXPECT_EQ(outcome.fallback->cases, 1u);
  EXPECT_EQ(outcome.fallback->total, 4u);
  EXPECT_DOUBLE_EQ(outcome.fallback->rate, 0.25);

  // Here the four flags are unset rather than false: nothing is known about fallbacks, so none is
  // reported, not even a rate of 0.
  EXPECT_FALSE(
      tally_http_replay({"./app"}, cases, problems, std::vector<std::optional<bool>>(4), "r.md")
          .fallback);
}

}  // namespace
}  // namespace zelvane::app_record
