// `zelvane obligations` on small real web applications: Flask's tutorial application with its
// blueprints, FastAPI's "bigger applications" example with its routers, an aiohttp route table
// and a Django urlconf with include() and re_path().
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "json/read.h"
#include "json/value.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// One run covers all four frameworks. The routes and caveats are gathered into sets, spot-checked
// against tables, and the number of routes is then fixed as a whole.
TEST(ObligationsWebRoutesCli, ListsRoutesWithMethodsPrefixesAndCaveats) {
  ScratchDir scratch;
  fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("tests/fixtures/python-web-routes"), repo, fs::copy_options::recursive);
  run_shell("cd '" + repo.string() + "' && git init -q .");

  BinaryRun run = run_zelvane({"obligations", repo.string(), "--json"});
  // Ends the test on a failed run, before its output is parsed.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  json::Value ledger = json::parse(run.out);
  const json::Object& top = ledger.as_object();

  // Checked by hand against the sources: (site, name, detail).
  using Route = std::tuple<std::string, std::string, std::string>;
  // A set makes ledger order irrelevant, but equal triples collapse into one, so the size checked
  // below counts distinct routes.
  std::set<Route> routes;
  for (const json::Value& item : top.at("obligations").as_array()) {
    const json::Object& object = item.as_object();
    if (object.at("family").as_string() != "route") continue;
    const json::Value* detail = object.find("detail");
    // A detail that is absent or not a string becomes "", which keeps such a route in the set and
    // in the count.
    routes.emplace(object.at("site").as_string(), object.at("name").as_string(),
                   detail && detail->is_string() ? detail->as_string() : "");
  }
  // Appended to the handler when the listed path may lack a prefix. The items row carries it,
  // whereas "/auth/register" does not, as its blueprint's prefix is already part of the path.
  const std::string relative = "; relative to a mount prefix that was not read";
  // The site alone does not identify a route: both Django rows come from urls.py:7, one for each
  // namespace that includes it, and differ in name and detail.
  const Route wants[] = {
      {"flaskr/__init__.py:29", "GET /hello", "handler hello"},
      // Flask's own route of the static folder.
      {"flaskr/__init__.py:8", "GET /static/<path:filename>", "the application's static files"},
      // The factory registers each blueprint of its modules as it is: served at their paths.
      {"flaskr/auth.py:46", "POST /auth/register", "handler register"},
      {"flaskr/blog.py:113", "POST /<int:id>/delete", "handler delete"},
      {"bigger/main.py:21", "GET /", "handler root"},
      {"bigger/routers/items.py:28", "PUT /items/{item_id}", "handler update_item" + relative},
      {"aiohttp_table/web_srv_route_table.py:55", "GET /hello/{name}", "handler hello"},
      {"django_urls/urls.py:7", "ANY /ns1/", "path literal \"\" under \"ns1/\"; view views.index"},
      {"django_urls/urls.py:7", "ANY /ns2/", "path literal \"\" under \"ns2/\"; view views.index"},
  };
  for (const Route& want : wants)
    EXPECT_TRUE(routes.contains(want)) << std::get<0>(want) << " " << std::get<1>(want);
  // `app.add_url_rule("/", endpoint="index")` names the blog's index, which answers "/".
  EXPECT_TRUE(routes.contains({"flaskr/blog.py:16", "GET /", "handler index"}));
  // All three fields must match, so this rules out just the entry without a handler at the
  // add_url_rule line; the index is expected at its function in blog.py instead.
  EXPECT_FALSE(routes.contains({"flaskr/__init__.py:49", "GET /", ""}));
  // Ten routes are named above, nine in the table and the index. The total guards the other 18
  // against being lost or joined by extra ones.
  EXPECT_EQ(routes.size(), 28u);

  std::set<std::pair<std::string, std::string>> caveats;
  for (const json::Value& item : top.at("unresolved").as_array()) {
    const json::Object& object = item.as_object();
    if (object.at("family").as_string() == "route")
      caveats.emplace(object.at("site").as_string(), object.at("reason").as_string());
  }
  // The blueprint is mounted from another file, so a caveat that looked at auth.py alone would
  // contradict the "/auth/register" row above.
  EXPECT_FALSE(caveats.contains(
      {"flaskr/auth.py:16",
       "bp (prefix \"/auth\") is not mounted in this file; listed paths under it are relative"}));
  // These are the caveats that must be present; others may exist, since the size of the set is not
  // checked.
  const std::pair<std::string, std::string> want_caveats[] = {
      {"bigger/main.py:12",
       "routes of admin.router, which are not read here, are mounted under a prefix (prefix "
       "\"/admin\"); listed paths under it are relative"},
      {"django_urls/urls.py:8", "route is a regular expression"},
      {"django_urls/urls.py:23", "urlpatterns is not built from a literal list of path() calls"},
  };
  for (const auto& want : want_caveats)
    EXPECT_TRUE(caveats.contains(want)) << want.first << " " << want.second;

  // The route family is searched by name, so its position among the families doesn't matter.
  for (const json::Value& family : top.at("families").as_array()) {
    const json::Object& object = family.as_object();
    if (object.at("family").as_string() != "route") continue;
    // Fits the caveats above: routes were found, but some paths could not be read in full.
    EXPECT_EQ(object.at("completeness").as_string(), "partial");
    std::set<std::string> detectors;
    for (const json::Value& detector : object.at("detectors").as_array())
      detectors.insert(detector.as_string());
    // Each framework of the fixture must be named; further detectors in the set are tolerated.
    for (std::string name : {"aiohttp", "django", "fastapi", "flask"})
      EXPECT_TRUE(detectors.contains(name)) << name;
  }
}

}  // namespace
}  // namespace zelvane::testing
