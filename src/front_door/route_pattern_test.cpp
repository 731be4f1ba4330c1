/*
 * Checks how route texts are parsed, labelled and refused, and how new routes are compared with
 * those stored in the state. The first two tests feed single texts to `parse_route_pattern`; the
 * other two build a state in memory with wired units, some holding a stored route that no longer
 * parses. Error messages are compared whole, so a change of wording or of the order of checks
 * fails here.
 */
#include "front_door/route_pattern.h"

#include <gtest/gtest.h>

#include <string>

#include "support/error_text.h"

namespace zelvane::front_door {
namespace {
using testing::error_of;

// Braces are single here because this is the printed text; the format string in the parser doubles
// them.
constexpr std::string_view kSyntaxTail =
    "give `METHOD /path` (axum syntax: /users/{id}, /files/{*rest}), `/path` for any method, "
    "or `*`";

TEST(RoutePattern, ParsesTheWrittenFormsIntoCanonicalLabels) {
  struct Case {
    std::string_view spec;
    std::string_view path;
    std::optional<std::string> method;
    std::string_view label;
  };
  const Case cases[] = {
      {"*", "*", std::nullopt, "*"},
      {" * ", "*", std::nullopt, "*"},
      {"*\n", "*", std::nullopt, "*"},
      {"/*", "/*", std::nullopt, "/*"},
      {"get /users/{id}", "/users/{id}", "GET", "GET /users/{id}"},
      {"GET    /a", "/a", "GET", "GET /a"},
      {"/health", "/health", std::nullopt, "/health"},
      {"options /Files/{*rest}", "/Files/{*rest}", "OPTIONS", "OPTIONS /Files/{*rest}"},
      {"\u00a0PATCH /users/id{id}/{{x}}\u2003", "/users/id{id}/{{x}}", "PATCH",
       "PATCH /users/id{id}/{{x}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    const RoutePattern pattern = parse_route_pattern(c.spec);
    EXPECT_EQ(pattern.path, c.path);
    EXPECT_EQ(pattern.method, c.method);
    EXPECT_EQ(route_label(pattern), c.label);
    EXPECT_EQ(is_catch_all(pattern), c.label == "*");
  }
}

// `FOO bar` is wrong in both halves and gets the method error. `GET` alone holds no space, so it
// is taken for a path and gets the syntax error. The messages quote the trimmed text: ` users `
// appears as `users`.
TEST(RoutePattern, RefusesBadMethodsBeforeBadPaths) {
  struct Case {
    std::string_view spec;
    std::string want;
  };
  const std::string methods = "GET, POST, PUT, DELETE, PATCH, HEAD, OPTIONS";
  const Case cases[] = {
      {"FETCH /a", "route `FETCH /a`: the method must be one of " + methods},
      {"FOO bar", "route `FOO bar`: the method must be one of " + methods},
      {"GET *", "route `GET *`: " + std::string(kSyntaxTail)},
      {"GET", "route `GET`: " + std::string(kSyntaxTail)},
      {" users ", "route `users`: " + std::string(kSyntaxTail)},
      {"", "route ``: " + std::string(kSyntaxTail)},
      {"GET\t/a", "route `GET\t/a`: " + std::string(kSyntaxTail)},
      {"GET /a b", "route `GET /a b`: " + std::string(kSyntaxTail)},
      {"GET /search?q=1", "route `GET /search?q=1`: " + std::string(kSyntaxTail)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    EXPECT_EQ(error_of([&] { parse_route_pattern(c.spec); }), c.want);
  }
}

TEST(RoutePattern, ListsOtherUnitsRoutesInOrderSkippingStaleOnes) {
  app_record::State state;
  state.kind = app_record::FrontDoorKind::Http;
  app_record::WiredUnit users{.name = "users", .routes = {"GET /users/{id}", "FETCH /x", "/users"}};
  app_record::WiredUnit self{.name = "health", .routes = {"/health"}};
  app_record::WiredUnit rest{.name = "rest", .routes = {"*"}};
  state.units = {users, self, rest};

  const auto listed = wired_route_patterns(state, "health");
  // Four routes belong to other units and `FETCH /x` is dropped, which leaves three; `/health`
  // belongs to the unit being asked about.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].first, "users");
  EXPECT_EQ(route_label(listed[0].second), "GET /users/{id}");
  EXPECT_EQ(route_label(listed[1].second), "/users");
  EXPECT_EQ(listed[2].first, "rest");
  EXPECT_TRUE(is_catch_all(listed[2].second));

  // Parsing stops at the second text, so `nope` is not the one reported.
  EXPECT_EQ(error_of([] {
              parse_route_patterns({"/a", "PUSH /b", "nope"});
            }),
            "route `PUSH /b`: the method must be one of GET, POST, PUT, DELETE, PATCH, HEAD, "
            "OPTIONS");
}

// The first two rows rewire a unit with a parameter name that differs from its own stored route,
// which is allowed because own routes are skipped. `GET /stale/{y}` passes because the stored
// `FETCH /stale/{x}` does not parse.
TEST(RoutePattern, NewRoutesAreCheckedAgainstOtherUnitsAndEachOther) {
  app_record::State state;
  state.kind = app_record::FrontDoorKind::Http;
  state.units = {
      app_record::WiredUnit{.name = "users", .routes = {"POST /users/{id}", "FETCH /stale/{x}"}},
      app_record::WiredUnit{.name = "orders", .routes = {"/orders/{id}"}},
  };
  struct Case {
    std::string_view unit;
    std::vector<std::string> routes;
    std::string_view want;
  };
  // In the last row `/orders/{id}` would overlap the route of `orders`, yet the bad method after
  // it is reported, since parsing comes before any comparison.
  const Case cases[] = {
      {"orders", {"get /orders/{order}", "GET /stale/{y}"}, "no error"},
      {"users", {"GET /users/{name}"}, "no error"},
      {"health", {"GET /users/{id}", "/orders/{id}/lines"}, "no error"},
      {"health",
       {"GET /users/{name}"},
       "`GET /users/{name}` has `{name}` where `POST /users/{id}`, already wired to users, has "
       "`{id}`: axum refuses two names or kinds of parameter at one place in a path, so name it "
       "`{id}` too"},
      {"health",
       {"DELETE /orders/{id}"},
       "`DELETE /orders/{id}` overlaps `/orders/{id}`, already wired to orders"},
      {"health",
       {"/health", "GET /health"},
       "`GET /health` overlaps `/health`, already wired to health"},
      {"health",
       {"/orders/{id}", "BREW /tea"},
       "route `BREW /tea`: the method must be one of GET, POST, PUT, DELETE, PATCH, HEAD, "
       "OPTIONS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routes.front());
    EXPECT_EQ(error_of([&] { check_route_overlaps(state, c.unit, c.routes); }), c.want);
  }

  // Returned patterns keep the order given and carry the upper-case method. `*` passes beside
  // other paths, because it equals none of them and holds no parameter.
  const std::vector<RoutePattern> parsed =
      check_route_overlaps(state, "health", {"get /health", "*"});
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(route_label(parsed[0]), "GET /health");
  EXPECT_TRUE(is_catch_all(parsed[1]));
}

}  // namespace
}  // namespace zelvane::front_door
