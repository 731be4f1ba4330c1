#include "languages/ts/obligations/module_mounts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languages/ts/obligations/cli/driver.h"

namespace zelvane::obligations::ts {
namespace {

using Lines = std::vector<std::string>;

// Specifiers resolve by dropping "./" and adding ".js", from the root folder only.
std::optional<std::string> resolve(std::string_view, std::string_view specifier) {
  if (!specifier.starts_with("./")) return std::nullopt;
  return std::string(specifier.substr(2)) + ".js";
}

ModuleMount mount(std::string specifier, Lines prefixes, bool relative = false,
                  std::optional<std::string> note = std::nullopt) {
  return {std::move(specifier), std::move(prefixes), relative, 0, 7, std::move(note)};
}

FileModuleRoutes router(std::string path, std::vector<ModuleMount> mounts,
                        std::vector<std::string> paths) {
  FileModuleRoutes file{std::move(path), std::move(mounts), true, {}};
  for (std::string& p : paths)
    file.routes.push_back({"GET " + p, "GET", p, 3});
  return file;
}

// "file: names" of every joined route.
Lines joined(const ModuleMountJoin& join) {
  Lines out;
  for (const JoinedRoute& route : join.routes) {
    std::string line = route.path + ":";
    for (const std::string& name : route.names)
      line += " " + name;
    out.push_back(line);
  }
  return out;
}

TEST(TsModuleMounts, RoutesJoinThePathsTheirRouterIsMountedAt) {
  std::vector<FileModuleRoutes> files = {
      {"app.js",
       {mount("./api", {"/api"}, false, "note api"), mount("./health", {"", "/status"})},
       false,
       {}},
      router("api.js", {mount("./users", {"/users"}, true, "note users")}, {"/", "/v"}),
      router("users.js", {}, {"/:id", "*"}),
      router("health.js", {}, {"/"}),
      router("orphan.js", {}, {"/x"}),
  };
  ModuleMountJoin join = join_module_mounts(files, resolve);
  // A wildcard does not join a prefix under express, so that route stays as it was.
  EXPECT_EQ(joined(join), (Lines{"api.js: GET /api", "api.js: GET /api/v",
                                 "users.js: GET /api/users/:id", "health.js: GET / GET /status"}));
  ASSERT_EQ(join.settled.size(), 2u);
  EXPECT_EQ(join.settled[0].path, "app.js");
  EXPECT_EQ(join.settled[1].note, "note users");
}

TEST(TsModuleMounts, CyclesDeepChainsAndUnplacedMountsJoinNothing) {
  // Two routers mounting each other, with no application above them.
  std::vector<FileModuleRoutes> cycle = {
      router("a.js", {mount("./b", {"/b"}, true, "note")}, {"/x"}),
      router("b.js", {mount("./a", {"/a"}, true)}, {"/y"}),
  };
  ModuleMountJoin join = join_module_mounts(cycle, resolve);
  EXPECT_TRUE(join.routes.empty());
  EXPECT_TRUE(join.settled.empty());

  // A chain of routers one below the other, longer than the files followed, listed from the
  // bottom up: the same files are placed whatever the order.
  std::vector<FileModuleRoutes> chain;
  for (int i = 19; i >= 0; --i)
    chain.push_back(router("r" + std::to_string(i) + ".js",
                           {mount("./r" + std::to_string(i + 1), {"/r"}, true)}, {"/x"}));
  chain.push_back({"app.js", {mount("./r0", {"/r0"})}, false, {}});
  join = join_module_mounts(chain, resolve);
  ASSERT_EQ(join.routes.size(), kMaxModuleMountDepth + 1);
  EXPECT_EQ(joined(join).back(), "r0.js: GET /r0/x");

  // A module that exports no router, and a specifier that leads nowhere.
  std::vector<FileModuleRoutes> other = {
      {"app.js", {mount("./lib", {"/lib"}), mount("../up", {"/up"})}, false, {}},
      {"lib.js", {}, false, {}},
  };
  EXPECT_TRUE(join_module_mounts(other, resolve).routes.empty());
}

// A mount that names the object joins only a module exporting it under that name; the caveat
// the exporting file gave for its unmounted object goes once the object is placed.
TEST(TsModuleMounts, NamedMountsTakeOnlyTheObjectOfThatName) {
  ModuleMount auth = mount("./auth", {""});
  auth.name = "bp";
  ModuleMount other = mount("./other", {""});
  other.name = "bp";
  FileModuleRoutes exporting = router("auth.js", {}, {"/auth/login"});
  exporting.export_name = "bp";
  exporting.export_note_line = 2;
  exporting.export_note = "bp is not mounted in this file";
  FileModuleRoutes misnamed = router("other.js", {}, {"/x"});
  misnamed.export_name = "blueprint";
  misnamed.export_note_line = 2;
  misnamed.export_note = "blueprint is not mounted in this file";
  const std::vector<FileModuleRoutes> files = {
      {"app.js", {auth, other}, false, {}}, exporting, misnamed};
  const ModuleMountJoin join = join_module_mounts(files, resolve);
  EXPECT_EQ(joined(join), (Lines{"auth.js: GET /auth/login"}));
  ASSERT_EQ(join.settled.size(), 1u);
  EXPECT_EQ(join.settled[0].path, "auth.js");
  EXPECT_EQ(join.settled[0].line, 2u);
  EXPECT_EQ(join.settled[0].note, "bp is not mounted in this file");
}

// A named mount follows the names a module passes on from others, and a mount of what a
// function returns joins only a module whose function gives its router; a mount of the whole
// module never takes a named export.
TEST(TsModuleMounts, NamesPassedOnAndFunctionsReturningTheRouter) {
  struct Case {
    std::optional<std::string> mounted;
    std::optional<std::string> exported;
    bool joins;
  };
  const Case cases[] = {
      {"router()", "()", true}, {"router", "()", false},        {"router()", std::nullopt, false},
      {"users", "users", true}, {std::nullopt, "users", false}, {"router", std::nullopt, true},
  };
  for (const Case& c : cases) {
    ModuleMount app_mount = mount("./server", {"/api"});
    app_mount.name = c.mounted;
    FileModuleRoutes server{"server.js", {}, false, {}};
    server.reexports.push_back({"router", "./router", std::nullopt});
    server.reexports.push_back({"users", "./router", "users"});
    FileModuleRoutes exporting = router("router.js", {}, {"/db"});
    exporting.export_name = c.exported;
    const std::vector<FileModuleRoutes> files = {
        {"app.js", {app_mount}, false, {}}, server, exporting};
    EXPECT_EQ(joined(join_module_mounts(files, resolve)),
              c.joins ? Lines{"router.js: GET /api/db"} : Lines{})
        << c.mounted.value_or("(whole)") << " of " << c.exported.value_or("(whole)");
  }
}

// An application another module's function builds, as json-server's command line takes it:
// the reader names that function as the mount's parent, following the `app` of the function it
// sits in past another `app` of the file, and the join holds only where the function gives an
// application of a known framework, not a router.
TEST(TsModuleMounts, RouterMountedOnAnApplicationBuiltInAnotherModule) {
  FactsReading server =
      cli::scan_cli_and_routes("server.js",
                               "const express = require('express');\n"
                               "module.exports = {\n"
                               "  create: () => express().set('json spaces', 2),\n"
                               "  router: require('./router')\n"
                               "};\n");
  EXPECT_TRUE(server.exports_router);
  EXPECT_TRUE(server.exports_application);
  EXPECT_EQ(server.export_name, "create()");
  FactsReading routers =
      cli::scan_cli_and_routes("routers.js",
                               "const express = require('express');\n"
                               "module.exports = { create: () => express.Router() };\n");
  EXPECT_TRUE(routers.exports_router);
  EXPECT_FALSE(routers.exports_application);

  const auto cli = [](std::string_view parent) {
    return cli::scan_cli_and_routes("run.js", "const jsonServer = require('./" +
                                                  std::string(parent) +
                                                  "');\n"
                                                  "function createApp(db) {\n"
                                                  "  const app = jsonServer.create();\n"
                                                  "  const router = jsonServer.router(db);\n"
                                                  "  app.use(router);\n"
                                                  "  return app;\n"
                                                  "}\n"
                                                  "module.exports = function (argv) {\n"
                                                  "  let app;\n"
                                                  "  app = createApp({});\n"
                                                  "  app.use(jsonServer.router({}));\n"
                                                  "  app.listen(argv.port);\n"
                                                  "};\n");
  };
  // The second `app` has no value of its own: its mount is not followed.
  const FactsReading run = cli("server");
  ASSERT_EQ(run.module_mounts.size(), 1u);
  EXPECT_EQ(run.module_mounts[0].specifier, "./server");
  EXPECT_EQ(run.module_mounts[0].name, "router()");
  EXPECT_EQ(run.module_mounts[0].parent_specifier, "./server");
  EXPECT_EQ(run.module_mounts[0].parent_name, "create()");
  EXPECT_EQ(run.module_mounts[0].prefixes, (Lines{""}));

  // Another binding of `app` nearer the mount, or a `var` of it anywhere, leaves the mount's
  // parent unknown.
  const struct {
    std::string_view body;
    std::size_t mounts;
  } scopes[] = {
      {"const app = jsonServer.create();\n  app.use(jsonServer.router(db));\n", 1},
      {"const app = jsonServer.create();\n  [1].forEach((app) => "
       "app.use(jsonServer.router(db)));\n",
       0},
      {"const app = jsonServer.create();\n  for (const app of db.apps) "
       "app.use(jsonServer.router(db));\n",
       0},
      {"const { app } = db;\n  app.use(jsonServer.router(db));\n", 0},
      {"const app = jsonServer.create();\n  app.use(jsonServer.router(db));\n}\n"
       "function other(db) {\n  if (db) { var app = db; }\n",
       0},
  };
  for (const auto& [body, mounts] : scopes) {
    const FactsReading scoped =
        cli::scan_cli_and_routes("run.js",
                                 "const jsonServer = require('./server');\n"
                                 "function createApp(db) {\n  " +
                                     std::string(body) +
                                     "}\n"
                                     "function start() { let app; app = createApp({}); }\n");
    EXPECT_EQ(scoped.module_mounts.size(), mounts) << body;
  }

  for (const auto& [parent, joins] : {std::pair{"server", true}, std::pair{"routers", false}}) {
    FileModuleRoutes exporting = router("router.js", {}, {"/db"});
    exporting.export_name = "()";
    FileModuleRoutes built{std::string(parent) + ".js", {}, true, {}};
    built.export_name = "create()";
    built.exports_application = parent == std::string_view("server");
    built.reexports.push_back({"router", "./router", std::nullopt});
    const std::vector<FileModuleRoutes> files = {
        {"run.js", cli(parent).module_mounts, false, {}}, built, exporting};
    EXPECT_EQ(joined(join_module_mounts(files, resolve)),
              joins ? Lines{"router.js: GET /db"} : Lines{})
        << parent;
  }
}

TEST(TsModuleMounts, ReadersSayWhatTheyMountAndWhatTheirRouterDeclares) {
  FactsReading app =
      cli::scan_cli_and_routes("app.mjs",
                               "import express from 'express';\n"
                               "import api from './routes/api.js';\n"
                               "import { helper } from './routes/helper.js';\n"
                               "const app = express();\n"
                               "const v1 = express.Router();\n"
                               "app.use('/v1', v1);\n"
                               "v1.use('/api', api);\n"
                               "app.use(['/a', '/b'], require('./routes/legacy'), helper);\n"
                               "app.use(require('./lib/express'));\n");
  ASSERT_EQ(app.module_mounts.size(), 3u);
  EXPECT_EQ(app.module_mounts[0].specifier, "./routes/api.js");
  EXPECT_EQ(app.module_mounts[0].prefixes, (Lines{"/v1/api"}));
  EXPECT_FALSE(app.module_mounts[0].relative);
  EXPECT_TRUE(app.module_mounts[0].note);
  EXPECT_FALSE(app.module_mounts[0].name);
  EXPECT_EQ(app.module_mounts[1].specifier, "./routes/legacy");
  EXPECT_EQ(app.module_mounts[1].prefixes, (Lines{"/a", "/b"}));
  // `helper` is a named import: mounted by its name.
  EXPECT_TRUE(app.module_mounts[1].note);
  EXPECT_EQ(app.module_mounts[2].specifier, "./routes/helper.js");
  EXPECT_EQ(app.module_mounts[2].name, "helper");
  EXPECT_EQ(app.module_mounts[2].prefixes, (Lines{"/a", "/b"}));
  EXPECT_FALSE(app.exports_router);

  // A koa application mounts routers through `routes()`, with no path.
  FactsReading koa = cli::scan_cli_and_routes("app.js",
                                              "const Koa = require('koa');\n"
                                              "const app = new Koa();\n"
                                              "const users = require('./routes/users');\n"
                                              "app.use(users.routes(), users.allowedMethods());\n");
  // `allowedMethods()` is mounted by name too: it joins only a module whose function of that
  // name returns its router.
  ASSERT_EQ(koa.module_mounts.size(), 2u);
  EXPECT_EQ(koa.module_mounts[0].specifier, "./routes/users");
  EXPECT_EQ(koa.module_mounts[0].prefixes, (Lines{""}));
  EXPECT_EQ(koa.module_mounts[0].style, 1);
  EXPECT_FALSE(koa.module_mounts[0].name);
  EXPECT_EQ(koa.module_mounts[1].name, "allowedMethods()");

  FactsReading api = cli::scan_cli_and_routes("routes/api.js",
                                              "const { Router } = require('express');\n"
                                              "const router = Router();\n"
                                              "const admin = Router();\n"
                                              "router.get('/', list);\n"
                                              "admin.get('/x', h);\n"
                                              "router.use('/admin', require('./admin'));\n"
                                              "exports = module.exports = router;\n");
  EXPECT_TRUE(api.exports_router);
  ASSERT_EQ(api.exported_routes.size(), 1u);
  EXPECT_EQ(api.exported_routes[0].fact_name, "GET /");
  ASSERT_EQ(api.module_mounts.size(), 1u);
  EXPECT_EQ(api.module_mounts[0].prefixes, (Lines{"/admin"}));
  EXPECT_TRUE(api.module_mounts[0].relative);

  // An ES module's default export; a router it mounts itself is not exported as mounted nowhere.
  FactsReading esm = cli::scan_cli_and_routes("routes/users.ts",
                                              "import { Router } from 'express';\n"
                                              "const router = Router();\n"
                                              "router.get('/:id', show);\n"
                                              "export default router;\n");
  EXPECT_TRUE(esm.exports_router);
  ASSERT_EQ(esm.exported_routes.size(), 1u);
  EXPECT_EQ(esm.exported_routes[0].path, "/:id");
  FactsReading mounted_here = cli::scan_cli_and_routes("routes/all.ts",
                                                       "import { Router } from 'express';\n"
                                                       "const outer = Router();\n"
                                                       "const inner = Router();\n"
                                                       "inner.get('/x', h);\n"
                                                       "outer.use('/in', inner);\n"
                                                       "export default inner;\n");
  EXPECT_FALSE(mounted_here.exports_router);
  EXPECT_TRUE(mounted_here.exported_routes.empty());

  // A sub-application is mounted like a router (hono's `app.route("/books", books)`).
  FactsReading books = cli::scan_cli_and_routes("books.ts",
                                                "import { Hono } from 'hono';\n"
                                                "const books = new Hono();\n"
                                                "books.get('/:id', show);\n"
                                                "export default books;\n");
  EXPECT_TRUE(books.exports_router);
  ASSERT_EQ(books.exported_routes.size(), 1u);
  EXPECT_EQ(books.exported_routes[0].fact_name, "GET /:id");
}

}  // namespace
}  // namespace zelvane::obligations::ts
