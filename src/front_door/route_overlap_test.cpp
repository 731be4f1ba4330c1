/*
 * Pins down which pairs of routes `claim_route` refuses, with the full error text, and where
 * `split_param_segment` cuts a segment. The table test claims one route over another in a fresh
 * list through `claim_over`, while the last test grows a single list to show that accepted routes
 * count in later checks. `error_of` turns the outcome into text, with "no error" for a claim that
 * passes.
 */
#include "front_door/route_overlap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error_text.h"

namespace zelvane::app_record {
namespace {

using testing::error_of;

OwnedRoute route(std::optional<std::string> method, std::string path, std::string unit = "users") {
  return OwnedRoute{std::move(method), std::move(path), std::move(unit)};
}

// The message of claiming `added` (by the unit "new") over `older`, or "no error".
std::string claim_over(const OwnedRoute& older, OwnedRoute added) {
  std::vector<OwnedRoute> owned{older};
  // Overrides the default owner, so a message that named the wrong unit as the earlier owner would
  // show up.
  added.unit = "new";
  return error_of([&] { claim_route(owned, added); });
}

TEST(RouteOverlap, RefusesWhatTheRouterCannotTellApart) {
  struct Row {
    OwnedRoute older;
    OwnedRoute added;
    std::string message;
  };
  const std::string param_rule =
      ": axum refuses two names or kinds of parameter at one place in a path, so name it ";
  // The accepted rows mark the limits of the rule: different methods on one path, unequal lengths
  // with plain parameters, different prefixes before a parameter, doubled braces that are literal
  // text, and a literal beside a parameter.
  const std::vector<Row> rows = {
      {route(std::nullopt, "/users/{id}"), route("GET", "/users/{id}"),
       "`GET /users/{id}` overlaps `/users/{id}`, already wired to users"},
      {route("POST", "/users/{id}"), route("GET", "/users/{id}"), "no error"},
      {route("GET", "/users/{id}"), route("GET", "/users/{id}"),
       "`GET /users/{id}` overlaps `GET /users/{id}`, already wired to users"},
      {route("POST", "/users/{id}"), route("GET", "/users/{name}"),
       "`GET /users/{name}` has `{name}` where `POST /users/{id}`, already wired to users, has "
       "`{id}`" +
           param_rule + "`{id}` too"},
      {route(std::nullopt, "/files/{id}/meta"), route(std::nullopt, "/files/{*rest}"),
       "`/files/{*rest}` has `{*rest}` where `/files/{id}/meta`, already wired to users, has "
       "`{id}`" +
           param_rule + "`{id}` too"},
      {route(std::nullopt, "/users/{name}"), route(std::nullopt, "/users/{id}/posts"), "no error"},
      {route(std::nullopt, "/a/y{id}"), route(std::nullopt, "/a/x{id}"), "no error"},
      {route(std::nullopt, "/a/{{lit}}"), route(std::nullopt, "/a/{{other}}"), "no error"},
      {route(std::nullopt, "/users/list"), route(std::nullopt, "/users/{id}"), "no error"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(claim_over(row.older, row.added), row.message)
        << route_label(row.older) << " then " << route_label(row.added);
}

// In `{{x}}{id}` the scan jumps over the doubled brace and stops at index 5, which gives `{{x}}`
// and `{id}`. A segment with doubled braces alone has no parameter.
TEST(RouteOverlap, SplitsAtTheFirstSingleBrace) {
  EXPECT_EQ(split_param_segment("{id}"), (std::pair<std::string, std::string>{"", "{id}"}));
  EXPECT_EQ(split_param_segment("{{x}}{id}"),
            (std::pair<std::string, std::string>{"{{x}}", "{id}"}));
  EXPECT_EQ(split_param_segment("v{*rest}"), (std::pair<std::string, std::string>{"v", "{*rest}"}));
  EXPECT_EQ(split_param_segment("{{literal}}"), std::nullopt);
  EXPECT_EQ(split_param_segment("plain"), std::nullopt);
}

TEST(RouteOverlap, ClaimedRoutesAreCheckedAgainstEachOther) {
  std::vector<OwnedRoute> owned;
  claim_route(owned, route("GET", "/orders", "orders"));
  claim_route(owned, route("POST", "/orders", "orders"));
  EXPECT_EQ(owned.size(), 2u);
  // A route without a method meets both owned ones, and the message names `GET /orders` because
  // routes are compared in the order they were claimed. Ownership by the same unit is no excuse.
  EXPECT_EQ(error_of([&] { claim_route(owned, route(std::nullopt, "/orders", "orders")); }),
            "`/orders` overlaps `GET /orders`, already wired to orders");
  // The refused route was not appended.
  EXPECT_EQ(owned.size(), 2u);
}

}  // namespace
}  // namespace zelvane::app_record
