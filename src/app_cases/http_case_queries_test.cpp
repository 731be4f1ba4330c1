/*
 * Checks the queries over recorded HTTP cases. Tests that need a case folder build cases with
 * exchange, write them with write_http_cases into a scratch root and query that root, so writing
 * and reading back are exercised together. The evidence test passes TOML text directly and needs
 * no folder.
 */
#include "app_cases/http_case_queries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "support/error_text.h"
#include "support/file_tree.h"

namespace zelvane::app_record {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using ::testing::HasSubstr;
using testing::write_file;

// Builds a case with status 200. The headers given here are the response's, the ones
// wildcard_header_names searches; the request gets only a method and a path.
HttpCase exchange(std::string name, std::string method, std::string path,
                  std::map<std::string, std::string> headers = {}) {
  HttpCase http_case{.name = std::move(name), .status = 200, .headers = std::move(headers)};
  http_case.request.method = std::move(method);
  http_case.request.path = std::move(path);
  return http_case;
}

TEST(HttpCaseQueries, WithoutRecordedCasesOnlyTheWildcardQueryStaysQuiet) {
  ScratchDir scratch("http-queries-none");
  EXPECT_TRUE(wildcard_header_names(scratch.path()).empty());
  // Both functions have the same signature, which lets one list hold them. wildcard_header_names
  // returns a set and turns the error into an empty result, so it is checked apart.
  for (const auto& query : {recorded_http_routes, unrecorded_http_doc_examples}) {
    std::string message = error_of([&] { query(scratch.path()); });
    EXPECT_THAT(message, HasSubstr("no HTTP cases in "));
    EXPECT_THAT(message, HasSubstr("run `zelvane app record` first"));
  }
}

// Cases a and b differ only after the "?", so they share one route, while the POST to the same
// path is another. A marker inside a longer value, as in "req-[..]", is enough to list the header.
// "X-Request-Id" comes before "etag" because capitals sort first by bytes, and etag, found in two
// cases, is listed once.
TEST(HttpCaseQueries, RoutesDropTheQueryAndWildcardsComeOnlyFromHeaders) {
  ScratchDir scratch("http-queries-routes");
  const fs::path root = scratch.path();
  HttpCase with_body = exchange("a", "GET", "/users?page=1", {{"etag", "[..]"}});
  with_body.body = "[..]";
  std::vector<HttpCase> cases{
      with_body,
      exchange("b", "GET", "/users?page=2",
               {{"Content-Type", "text/plain"}, {"X-Request-Id", "req-[..]"}}),
      exchange("c", "POST", "/users", {{"etag", "[..]"}}),
      exchange("d", "GET", "/doc#top?x=1"),
  };
  write_http_cases(http_cases_dir(root), cases, {});

  EXPECT_EQ(recorded_http_routes(root),
            (std::vector<std::string>{"GET /users", "POST /users", "GET /doc#top"}));
  EXPECT_EQ(wildcard_header_names(root), (std::set<std::string>{"X-Request-Id", "etag"}));
}

TEST(HttpCaseQueries, EvidenceCutsTheRouteAtTheFirstHashOrQuestionMark) {
  // The text names no method, and the summary reports GET.
  HttpCaseSummary summary = read_http_case_for_evidence(
      "cases/a.toml",
      "[request]\npath = \"/doc#top?x=1\"\nbody = \"hi\"\n[response]\nstatus = 201\n");
  EXPECT_EQ(summary, (HttpCaseSummary{.file = "cases/a.toml",
                                      .method = "GET",
                                      .route = "/doc",
                                      .path = "/doc#top?x=1",
                                      .body = {LenientBody::Kind::Bytes, "hi"},
                                      .status = 201}));
  EXPECT_EQ(read_http_case_for_evidence("b.toml",
                                        "[request]\nmethod = \"PUT\"\npath = \"/q?a\"\n"
                                        "[response]\nstatus = 204\n")
                .route,
            "/q");
  EXPECT_THAT(error_of([] { read_http_case_for_evidence("c.toml", "[request\n"); }),
              HasSubstr("parsing c.toml"));
  // The whole message is compared: unlike the syntax error above, a missing section is reported
  // without the file name, because only the TOML parse runs inside the file context.
  EXPECT_EQ(error_of([] { read_http_case_for_evidence("d.toml", "[request]\npath = \"/\"\n"); }),
            "no [response]");
}

// The health example matches the recorded case although it names a host and port, so these do not
// count. "/items" is asked for twice with GET and reported once; the POST to the same path is a
// different request and is reported too, without its body.
TEST(HttpCaseQueries, UnrecordedExamplesSkipRecordedAndRepeatedRequests) {
  ScratchDir scratch("http-queries-docs");
  const fs::path root = scratch.path();
  write_file(root / "README.md",
             "```bash\n"
             "curl localhost:3000/health\n"
             "curl localhost:3000/items\n"
             "curl -X POST localhost:3000/items -d 'v=1'\n"
             "curl localhost:3000/items\n"
             "```\n");
  write_http_cases(http_cases_dir(root), std::vector<HttpCase>{exchange("h", "GET", "/health")},
                   {});
  EXPECT_EQ(unrecorded_http_doc_examples(root),
            (std::vector<std::string>{"GET /items", "POST /items"}));
}

}  // namespace
}  // namespace zelvane::app_record
