/*
 * Runs the route and PORT rules on small ledgers and recorded requests built in memory, and
 * compares the outcomes with exact texts. Obligations from route go through ledger_of into a
 * ledger; rule_for turns that ledger and the requests into an HttpEvidence and asks about one
 * obligation by its index. A match carries a rule name and case ids such as http:a, while a miss
 * explains itself in its note. Rewording a note in the rules therefore means changing it here too.
 */
#include "obligations/evidence/routes.h"

#include <gtest/gtest.h>

namespace zelvane::obligations::evidence {
namespace {

Obligation route(std::string name, std::optional<std::string> detail = std::nullopt) {
  return {"route:app.py#" + name, Family::Route, name, "app.py:1", std::nullopt, std::move(detail)};
}

// Gives each family an Enumerated record, because a ledger without the route family raises
// route_caveat. Each unread site becomes one unresolved Route entry, and the rule quotes their
// number in its note.
Ledger ledger_of(std::vector<Obligation> obligations, std::size_t unread_sites = 0) {
  Ledger ledger;
  ledger.language = Language::Python;
  for (Family family : kFamilies) {
    ledger.families.push_back({family, Completeness::Enumerated, 0, std::nullopt, {}});
  }
  ledger.obligations = std::move(obligations);
  for (std::size_t i = 0; i < unread_sites; ++i) {
    ledger.unresolved.push_back({Family::Route, "app.py:9", "built at run time"});
  }
  return ledger;
}

// The path fills both HttpCase::path and HttpCase::target, so a request built here must carry no
// query: nothing cuts it off.
HttpCase request(std::string name, std::string method, std::string path,
                 std::uint16_t status = 200) {
  return {std::move(name), std::move(method), path, path, {}, status};
}

RuleOutcome rule_for(const Ledger& ledger, std::size_t index, const std::vector<HttpCase>& cases) {
  return route_rule(http_route_evidence(ledger, cases, std::nullopt), ledger.obligations[index]);
}

TEST(RouteParams, FitTheirKinds) {
  struct Case {
    ParamKind kind;
    std::string_view text;
    bool fits;
  };
  // A float needs digits on both sides of the point, so "1", "1." and ".5" all fail. The last Uuid
  // row must fail although it has the full 32 hex digits, because it splits them 8-4-4-4-4-8
  // instead of 8-4-4-4-12. A slug is lower case, with single hyphens between its parts.
  const Case cases[] = {
      {ParamKind::Any, "x", true},
      {ParamKind::Any, "", false},
      {ParamKind::Int, "42", true},
      {ParamKind::Int, "4a", false},
      {ParamKind::Float, "1.5", true},
      {ParamKind::Float, "1", false},
      {ParamKind::Float, "1.", false},
      {ParamKind::Float, ".5", false},
      {ParamKind::Uuid, "123e4567-E89B-12d3-a456-426614174000", true},
      {ParamKind::Uuid, "123e4567-e89b-12d3-a456", false},
      {ParamKind::Uuid, "123e4567-e89b-12d3-a456-4266-14174000", false},
      {ParamKind::Slug, "a-b-1", true},
      {ParamKind::Slug, "a--b", false},
      {ParamKind::Slug, "-a", false},
      {ParamKind::Slug, "A-b", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(param_fits(c.kind, c.text), c.fits) << c.text;
  }
}

TEST(RouteDeclarations, ProblemsTheRuleCannotEvaluate) {
  struct Case {
    std::string name;
    std::optional<std::string> detail;
    std::string note;
  };
  const Case cases[] = {
      {"GET /files/{*rest}", {}, "`{*rest}` has a converter or a form the rule does not read"},
      {"GET /files/<path:p>", {}, "`<path:p>` has a converter or a form the rule does not read"},
      {"GET /u/:id?", {}, "`:id?` is a parameter form the rule does not read"},
      {"GET /u/:", {}, "`:` is a parameter form the rule does not read"},
      {"GET /v1.*", {}, "`v1.*` is a segment form the rule does not read"},
      {"GET /(a|b)", {}, "`(a|b)` is a segment form the rule does not read"},
      {"/health", {}, "the route has no absolute path the rule can read"},
      {"GET /x", "relative to a mount prefix", "declared under a mount prefix that was not read"},
      {"USE /api", {}, "middleware mounted on a prefix answers requests below it"},
  };
  for (const Case& c : cases) {
    const Ledger ledger = ledger_of({route(c.name, c.detail)});
    // GET /x is recorded for every row, and even the row that declares GET /x must report its
    // problem instead of a match, since its full path depends on a prefix that was not read.
    EXPECT_EQ(rule_for(ledger, 0, {request("a", "GET", "/x")}).note, c.note + ": bind a case")
        << c.name;
  }
  // A candidate is offered even for a route the rule cannot evaluate: /health names no method, so
  // GET is filled in, and {id:int} and :name? become <id> and <name>, without converter or
  // optional mark.
  EXPECT_EQ(rule_for(ledger_of({route("/health")}), 0, {}).candidate,
            R"({"method":"GET","path":"/health"})");
  EXPECT_EQ(rule_for(ledger_of({route("GET /users/{id:int}/files/:name?")}), 0, {}).candidate,
            R"({"method":"GET","path":"/users/<id>/files/<name>"})");
}

TEST(RouteRule, CountsOnlyASingleSuccessfulAnswer) {
  const Ledger one = ledger_of({route("GET /users/{id}")});
  const RuleOutcome answered = rule_for(one, 0, {request("a", "GET", "/users/42")});
  EXPECT_EQ(answered.rule, "http-route");
  EXPECT_EQ(answered.cases, (std::set<std::string>{"http:a"}));
  EXPECT_EQ(rule_for(one, 0, {request("a", "GET", "/users/42", 404)}).note,
            "no recorded request answered by `GET /users/{id}` with a 2xx response; not counted "
            "for their status: http:a");
  EXPECT_EQ(rule_for(one, 0, {}).note, "no recorded HTTP case");
  // A form's post answered by a redirect is a success; a read sent elsewhere is not.
  const Ledger form = ledger_of({route("POST /notes"), route("GET /old")});
  EXPECT_EQ(rule_for(form, 0, {request("a", "POST", "/notes", 302)}).rule, "http-route");
  EXPECT_EQ(rule_for(form, 0, {request("a", "POST", "/notes", 303)}).rule, "http-route");
  // 304 is a 3xx status but falls outside 301, 302, 303, 307 and 308, the redirects that count for
  // a write.
  EXPECT_NE(rule_for(form, 0, {request("a", "POST", "/notes", 304)}).rule, "http-route");
  EXPECT_NE(rule_for(form, 1, {request("a", "GET", "/old", 302)}).rule, "http-route");

  // The path /users/me fits the literal route and also {id}. The rule does not prefer the literal,
  // so the case counts for neither, whichever obligation is asked about.
  const Ledger two = ledger_of({route("GET /users/{id}"), route("GET /users/me")});
  for (std::size_t i : {0u, 1u}) {
    EXPECT_EQ(rule_for(two, i, {request("me", "GET", "/users/me")}).note,
              "http:me also fit another route (or one the rule cannot evaluate): bind a case");
  }

  const Ledger mounted = ledger_of({route("USE /api"), route("GET /api/users")});
  EXPECT_EQ(rule_for(mounted, 1, {request("a", "GET", "/api/users")}).note,
            "http:a also fit another route (or one the rule cannot evaluate): bind a case");

  const Ledger plain = ledger_of({route("GET /users")});
  for (const char* path : {"/users/", "/Users"}) {
    EXPECT_EQ(rule_for(plain, 0, {request("a", "GET", path)}).note,
              "no recorded request answered by `GET /users` with a 2xx response")
        << path;
  }

  // With unread sites, a request to the all-literal /health still counts, and 204 is a 2xx. The
  // parameter route gets no credit, because an unread site might itself declare /items/7.
  const Ledger unread = ledger_of({route("GET /health"), route("GET /items/{id}")}, 2);
  EXPECT_TRUE(rule_for(unread, 0, {request("h", "GET", "/health", 204)}).matched());
  EXPECT_EQ(rule_for(unread, 1, {request("i", "GET", "/items/7")}).note,
            "2 route sites were not read; one of them may answer this request (http:i): bind the "
            "case explicitly");

  const Ledger methods = ledger_of({route("ANY /a"), route("post /b"), route("WEBSOCKET /c")});
  EXPECT_TRUE(rule_for(methods, 0, {request("x", "DELETE", "/a")}).matched());
  EXPECT_TRUE(rule_for(methods, 1, {request("x", "POST", "/b")}).matched());
  EXPECT_FALSE(rule_for(methods, 2, {request("x", "GET", "/c")}).matched());
}

TEST(HttpPortRule, FollowsTheRecordingsPortSetting) {
  const Obligation port{"env:app.py#PORT", Family::Env, "PORT", "app.py:2", {}, {}};
  // The ledger holds no route at all, so the port rule has to accept cases without asking which
  // route answered; even the target * counts.
  const Ledger ledger = ledger_of({});
  const std::vector<HttpCase> cases = {request("a", "GET", "*"), request("b", "GET", "/")};
  model::Config config;
  config.http = model::HttpConfig{};
  const RuleOutcome covered = http_port_rule(http_route_evidence(ledger, cases, config), port);
  EXPECT_EQ(covered.rule, "http-port");
  EXPECT_EQ(covered.cases, (std::set<std::string>{"http:a", "http:b"}));

  config.http->port = 8080;
  const RuleOutcome fixed = http_port_rule(http_route_evidence(ledger, cases, config), port);
  EXPECT_EQ(fixed.note,
            "PORT: the recording fixes the port (`http.port`), so PORT does not choose it");
  EXPECT_EQ(fixed.candidate, R"({"method":"GET","path":"/"})");
  // The fixed port is cleared first, so that the {port} argument is what raises the caveat.
  config.http->port.reset();
  config.run = {"app", "--port", "{port}"};
  EXPECT_EQ(http_route_evidence(ledger, cases, config).port_caveat,
            "the command receives the port as `{port}`, not through PORT");
  EXPECT_EQ(http_route_evidence(ledger, cases, std::nullopt).port_caveat,
            "no readable rust/app-cases/zelvane.json");

  Ledger without = ledger;
  // Index 3 has to be the route record. ledger_of adds the families in the order of kFamilies, so
  // moving Route there would make this erase another family and fail the expectation.
  without.families.erase(without.families.begin() + 3);
  EXPECT_EQ(http_route_evidence(without, {}, std::nullopt).route_caveat,
            "the ledger has no route family");
}

}  // namespace
}  // namespace zelvane::obligations::evidence
