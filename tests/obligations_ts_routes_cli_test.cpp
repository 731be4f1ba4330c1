// `zelvane obligations` on real express code: the example of express's Readme, whose one route is
// listed in full, and express's own library, which implements `get`, `use` and `route` itself and
// declares no route of an application; and the mounts of koa, fastify and hono applications,
// whose prefixes reach the listed paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Copies `source` to `repo` under the scratch directory, makes it a git repository, and parses the
// JSON printed for it. The target name is fixed, so a ScratchDir serves one call only. EXPECT is
// used because an ASSERT can't return from a function with a result; a nonzero exit is recorded
// and parsing goes on.
json::Value ledger_of(const fs::path& source, ScratchDir& scratch) {
  fs::path repo = scratch.path() / "repo";
  fs::copy(source, repo, fs::copy_options::recursive);
  run_shell("cd '" + repo.string() + "' && git init -q .");
  BinaryRun run = run_zelvane({"obligations", repo.string(), "--json"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return json::parse(run.out);
}

// Finds a family's summary by name, so callers don't depend on its position in the array. The
// family has to be present, and the reference points into `ledger`, which must outlive it; don't
// pass a temporary.
const json::Object& family(const json::Value& ledger, std::string_view name) {
  const json::Array& families = ledger.as_object().at("families").as_array();
  auto it = std::ranges::find_if(families, [&](const json::Value& f) {
    return f.as_object().at("family").as_string() == name;
  });
  EXPECT_NE(it, families.end()) << name;
  return it->as_object();
}

// Collects the field `key` of each item of one family, in ledger order. It serves both arrays: the
// tests pass "id" for obligations and "reason" for unresolved entries. The field must hold a
// string in each matching item, so a detail that may be null can't be read this way.
std::vector<std::string> ids_of(const json::Array& items, std::string_view family_name,
                                std::string_view key) {
  std::vector<std::string> out;
  for (const json::Value& item : items) {
    const json::Object& object = item.as_object();
    if (object.at("family").as_string() == family_name) {
      out.push_back(std::string(object.at(key).as_string()));
    }
  }
  return out;
}

TEST(ObligationsTsRoutesCli, TheReadmeApplicationsRouteIsListedInFull) {
  ScratchDir scratch;
  json::Value ledger = ledger_of(source_path("tests/fixtures/express-readme"), scratch);
  const json::Array& obligations = ledger.as_object().at("obligations").as_array();

  // Comparing the full vector also proves that the application's other calls add no second route.
  EXPECT_EQ(ids_of(obligations, "route", "id"), std::vector<std::string>{"route:app.js#GET /"})
      << json::to_pretty_string(ledger);
  // The id list above drops the other fields, so the entry is looked up again to check its site
  // and detail.
  auto found = std::ranges::find_if(obligations, [](const json::Value& item) {
    return item.as_object().at("family").as_string() == "route";
  });
  ASSERT_NE(found, obligations.end());
  const json::Object& route = found->as_object();
  EXPECT_EQ(route.at("site").as_string(), "app.js:4");
  EXPECT_TRUE(route.at("detail").is_null());  // an inline handler has no name

  const json::Object& routes = family(ledger, "route");
  // "enumerated" is the claim that the list of routes is complete, so it belongs with the exact
  // comparison above.
  EXPECT_EQ(routes.at("completeness").as_string(), "enumerated");
  const json::Array& detectors = routes.at("detectors").as_array();
  EXPECT_NE(std::ranges::find_if(detectors,
                                 [](const json::Value& d) { return d.as_string() == "express"; }),
            detectors.end());
}

TEST(ObligationsTsRoutesCli, ExpresssOwnRouterCodeDeclaresNoRoutes) {
  const fs::path express = source_path("deps/npm-samples/node_modules/express");
  // Probes a file of the router itself, so a package installed without that file leads to a skip
  // and not to a result about other code.
  if (!fs::exists(express / "lib/router/index.js")) {
    GTEST_SKIP() << "the npm samples are not installed";
  }
  ScratchDir scratch;
  json::Value ledger = ledger_of(express, scratch);
  const json::Object& top = ledger.as_object();

  // `app.get = function (setting)`, `this._router.route(path)`, `route[method].apply(...)` and
  // `router.use(path, fn)` implement routing; none of them is a route of an application.
  EXPECT_TRUE(ids_of(top.at("obligations").as_array(), "route", "id").empty())
      << json::to_pretty_string(ledger);
  // The only route entries left open are the packages no detector knows and the raw server
  // that `app.listen` starts (`http.createServer` in lib/application.js).
  for (const std::string& reason : ids_of(top.at("unresolved").as_array(), "route", "reason")) {
    // The package name stands between the two fixed parts of the message, so the start and the
    // later phrase are matched separately.
    const bool unknown_package = reason.starts_with("package ") &&
                                 reason.find(" is not one zelvane knows") != std::string::npos;
    const bool unknown_import = reason.starts_with("an import whose specifier is not a literal");
    // This message has no variable part and is compared whole.
    const bool raw_server =
        reason == "requests are handled by a raw http server; routes cannot be enumerated";
    // Each reason has to be one of the three kinds; an empty list would pass as well. A reason of
    // a new kind fails and is printed.
    EXPECT_TRUE(unknown_package || unknown_import || raw_server) << reason;
  }
}

TEST(ObligationsTsRoutesCli, KoaFastifyAndHonoRoutesGetTheirMountPrefixes) {
  ScratchDir scratch;
  const fs::path app = scratch.path() / "app";
  write_file(app / "koa.js",
             "import Koa from \"koa\";\n"
             "import Router from \"@koa/router\";\n"
             "const app = new Koa();\n"
             "const router = new Router({ prefix: \"/api\" });\n"
             "router.get(\"/users/:id\", show);\n"
             "router.redirect(\"/old\", \"/new\");\n"
             "app.use(router.routes()).use(router.allowedMethods());\n");
  write_file(app / "fast.ts",
             "import fastify from \"fastify\";\n"
             "const server = fastify();\n"
             "server.register(async (f) => {\n"
             "  f.route({ method: [\"PUT\", \"DELETE\"], url: \"/items/:id\", handler: edit });\n"
             "}, { prefix: \"/v1\" });\n"
             "server.register(plugin, options);\n");
  // Two prefixes add up here: "/api" from basePath, "/books" from the mount and "/:id" from the
  // route give "/api/books/:id". The mount comes after the route in the source, so a path can't be
  // settled at the line that declares it.
  write_file(app / "hono.ts",
             "import { Hono } from \"hono\";\n"
             "const app = new Hono().basePath(\"/api\");\n"
             "const books = new Hono();\n"
             "books.post(\"/:id\", create);\n"
             "app.route(\"/books\", books);\n"
             "export default app;\n");
  // The copy gets a scratch directory of its own, apart from the sources written above.
  ScratchDir copy;
  json::Value ledger = ledger_of(app, copy);
  const json::Object& top = ledger.as_object();

  std::vector<std::string> routes;
  for (const json::Value& item : top.at("obligations").as_array()) {
    const json::Object& object = item.as_object();
    if (object.at("family").as_string() != "route") continue;
    // Builds "name site detail", with "-" for a null detail. The name is used and not the id,
    // since it carries the method and the full path without the file.
    routes.push_back(std::string(object.at("name").as_string()) + " " +
                     std::string(object.at("site").as_string()) + " " +
                     (object.at("detail").is_null() ? "-" : object.at("detail").as_string()));
  }
  EXPECT_EQ(routes, (std::vector<std::string>{
                        "DELETE /v1/items/:id fast.ts:4 edit",
                        "PUT /v1/items/:id fast.ts:4 edit",
                        "POST /api/books/:id hono.ts:4 create",
                        "ALL /api/old koa.js:6 redirect to /new",
                        "GET /api/users/:id koa.js:5 show",
                    }))
      << json::to_pretty_string(ledger);
  // Exactly one gap is expected, so the koa and hono mounts must have been followed without
  // leaving a caveat.
  EXPECT_EQ(ids_of(top.at("unresolved").as_array(), "route", "reason"),
            std::vector<std::string>{
                "plugin options are not an object literal, so a path prefix cannot be ruled out"})
      << json::to_pretty_string(ledger);
}

}  // namespace
}  // namespace zelvane::testing
