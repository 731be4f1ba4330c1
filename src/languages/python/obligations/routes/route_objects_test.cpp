/*
 * Short Python sources are read and the route objects, mounts, notes and exports found in them are
 * compared with exact expected values. Tests that need one file's tables build a ReadFile and look
 * into its `context.mount_table`; the blueprint modules test calls scan_python_facts with a path
 * too, since relative imports are resolved against it. mounts_of and notes_of flatten the table
 * into strings, so one comparison checks content, order and the absence of further entries. Enum
 * values are printed as integers there, so renumbering an enum changes the expected texts.
 */
#include "languages/python/obligations/routes/route_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languages/python/obligations/file_reader.h"
#include "languages/python/obligations/read_file_for_test.h"

namespace zelvane::obligations::python {
namespace {

using Texts = std::vector<std::string>;

// A file's mounts as "child <- parent style kind:text keyword", in key order.
Texts mounts_of(const ReadFile& file) {
  // An object without mounts adds no text, so a missing line in an expected list means that no
  // mount was recorded for it.
  Texts texts;
  for (const auto& [key, mounts] : file.context.mount_table.mounts) {
    // Keys of objects built inline start with "#"; the rest of the key is cut off so that
    // expectations don't depend on it. Two inline objects therefore look alike in the result.
    std::string child = key.starts_with("#") ? "#" : key;
    for (const Mount& mount : mounts) {
      std::string parent = mount.parent.starts_with("#") ? "#" : mount.parent;
      // In the expectations below, style 0 comes from register_blueprint, 1 from include_router, 2
      // from a Mount, 3 from add_subapp and 4 from add_routes. Prefix kind 0 is a literal and 2 is
      // no prefix, which leaves the text and keyword empty, hence the trailing space in "0 2: ".
      texts.push_back(child + " <- " + parent + " " +
                      std::to_string(static_cast<int>(mount.style)) + " " +
                      std::to_string(static_cast<int>(mount.prefix_kind)) + ":" +
                      mount.prefix_text + " " + mount.prefix_keyword);
    }
  }
  return texts;
}

Texts notes_of(const ReadFile& file) {
  Texts texts;
  for (const MountNote& note : file.context.mount_table.notes)
    texts.push_back(note.text);
  return texts;
}

// Covers rebinding, own prefixes given by keyword and by position, and registrations whose parent
// or child is not a name built in this source.
TEST(PythonRouteObjects, ReadsObjectsAndTheirMounts) {
  ReadFile file(
      "from flask import Flask, Blueprint\n"
      "app = Flask(__name__)\n"
      "app = Flask(__name__)\n"
      "bp = Blueprint('admin', __name__, url_prefix='/admin')\n"
      "old = Blueprint('a', __name__, None, None, None, '/p')\n"
      "app.register_blueprint(bp, url_prefix='/x')\n"
      "app.register_blueprint(old)\n"
      "app.register_blueprint(old, url_prefix=None)\n"
      "get_app().register_blueprint(bp, url_prefix='/b')\n"
      "app.register_blueprint(admin.bp, url_prefix='/admin')\n"
      "app.register_blueprint(admin.bp)\n"
      "app.register_blueprint(admin.other, url_prefix=PREFIX)\n");
  const auto& objects = file.context.mount_table.objects;
  ASSERT_TRUE(objects.contains("app") && objects.contains("bp") && objects.contains("old"));
  // Both `app = Flask(__name__)` lines are counted on a single object, so a rebuilt name can be
  // told from one built once.
  EXPECT_EQ(objects.at("app").constructions, 2u);
  EXPECT_EQ(objects.at("app").assignments, 2u);
  // The object keeps the prefix of its constructor, "/admin", while the registrations' "/x" and
  // "/b" appear only in its mounts.
  EXPECT_EQ(objects.at("bp").prefix_text, "/admin");
  EXPECT_TRUE(objects.at("bp").must_be_mounted);
  // The prefix is the sixth positional argument here, after three None placeholders, so this pins
  // its zero-based position 5.
  EXPECT_EQ(objects.at("old").prefix_text, "/p");
  // Another module's blueprint registered as it is or under a literal prefix is kept under a
  // placeholder of its own; the prefix's note stays until the scan serves its routes.
  EXPECT_EQ(mounts_of(file),
            (Texts{"?admin.bp <- app 0 0:/admin url_prefix",
                   "?admin.bp <- app 0 2: ", "bp <- app 0 0:/x url_prefix",
                   "bp <- ?get_app() 0 0:/b url_prefix", "old <- app 0 2: ", "old <- app 0 2: "}));
  // Only registrations with a prefix leave a note: the plain `admin.bp` one adds a mount but no
  // text. `admin.other` is the reverse, since PREFIX is not a literal: it has a note and no mount.
  EXPECT_EQ(notes_of(file),
            (Texts{"routes of admin.bp, which are not read here, are mounted under a prefix "
                   "(url_prefix \"/admin\"); listed paths under it are relative",
                   "routes of admin.other, which are not read here, are mounted under a prefix "
                   "(url_prefix=PREFIX); listed paths under it are relative"}));
}

// One source per framework, because the name of the prefix argument, the place of the routes list
// and the mounting calls differ between them.
TEST(PythonRouteObjects, ReadsRouteListsAndInlineObjects) {
  ReadFile fastapi(
      "from fastapi import FastAPI, APIRouter\n"
      "from fastapi.routing import APIRoute\n"
      "app = FastAPI()\n"
      "app.include_router(APIRouter(prefix='/p'))\n"
      "app.router.include_router(r, prefix='/v1')\n"
      "listed = APIRouter(routes=[APIRoute('/x', f)])\n");
  // The mount itself has no prefix: "/p" belongs to the inline router's constructor and is not
  // copied into the mount. The unknown router `r` gets no mount, only the note checked next.
  EXPECT_EQ(mounts_of(fastapi), (Texts{"# <- app 1 2: "}));
  EXPECT_EQ(notes_of(fastapi),
            (Texts{"routes of r, which are not read here, are mounted under a "
                   "prefix (prefix \"/v1\"); listed paths under it are relative"}));
  // Listed routes are looked up by the syntax node of the route call, which is why the test finds
  // the call by its text first.
  const auto& lists = fastapi.context.mount_table.route_list_keys;
  auto listed = lists.find(node_id(fastapi.find("call", "APIRoute('/x', f)")));
  ASSERT_NE(listed, lists.end());
  // The key is a placeholder made from the constructor call, not the name `listed` that the router
  // is assigned to.
  EXPECT_EQ(listed->second, Texts{"?APIRouter(routes=...)"});

  ReadFile starlette(
      "from starlette.applications import Starlette\n"
      "from starlette.routing import Route, Mount, Router\n"
      "from starlette.staticfiles import StaticFiles\n"
      "app = Starlette(True, [Route('/', f), Mount('/api', routes=api)])\n"
      "r = Router([Route('/r', f)])\n"
      "app.mount('/static', StaticFiles(directory='s'))\n");
  // The routes list is the second positional argument of Starlette, and the Mount inside it
  // becomes a mount of `app`. Its prefix was given by position, yet the keyword is reported as
  // "path".
  EXPECT_EQ(mounts_of(starlette), (Texts{"# <- app 2 0:/api path"}));
  EXPECT_EQ(notes_of(starlette),
            (Texts{"routes mounted under a prefix are given by api, which is not a literal list; "
                   "listed paths under it are relative",
                   "routes of StaticFiles(directory='s'), which are not read here, are mounted "
                   "under a prefix (path \"/static\"); listed paths under it are relative"}));
  // The two lists hold three items, but two entries are expected: the Mount is recorded among the
  // mounts instead.
  EXPECT_EQ(starlette.context.mount_table.route_list_keys.size(), 2u);

  ReadFile aiohttp(
      "from aiohttp import web\n"
      "routes = web.RouteTableDef()\n"
      "sub = web.Application()\n"
      "app = web.Application()\n"
      "app.add_routes(routes)\n"
      "app.add_subapp('/sub', sub)\n");
  // add_routes takes no prefix, so its mount is of kind 2, while add_subapp's positional "/sub" is
  // reported under the keyword "prefix".
  EXPECT_EQ(mounts_of(aiohttp), (Texts{"routes <- app 4 2: ", "sub <- app 3 0:/sub prefix"}));
}

// Seventy routers list the same Route through the name `r0`, six more than the limit, so the keys
// kept for one route stay bounded however often it is shared.
TEST(PythonRouteObjects, ARouteListedByManyObjectsKeepsSixtyFourKeys) {
  std::string source = "from starlette.routing import Route, Router\nr0 = Route('/', f)\n";
  for (int index = 0; index < 70; ++index)
    source += "a" + std::to_string(index) + " = Router([r0])\n";
  ReadFile file(source);
  auto listed =
      file.context.mount_table.route_list_keys.find(node_id(file.find("call", "Route('/', f)")));
  // Stops the test before the iterator is dereferenced if the route was not recorded.
  ASSERT_NE(listed, file.context.mount_table.route_list_keys.end());
  EXPECT_EQ(listed->second.size(), 64u);
}

TEST(PythonRouteObjects, ClassifiesRouteMethodNames) {
  EXPECT_EQ(route_method_kind("get")->kind, RouteMethodsKind::Verb);
  EXPECT_EQ(route_method_kind("add_api_route")->kind, RouteMethodsKind::FromCall);
  EXPECT_EQ(route_method_kind("websocket_route")->kind, RouteMethodsKind::Websocket);
  EXPECT_EQ(route_method_kind("add_view")->kind, RouteMethodsKind::Any);
  // Matching is exact and case-sensitive: "get" is a verb, but "GET" and "add_get" are not route
  // methods.
  for (std::string_view name : {"GET", "Route", "add_get"})
    EXPECT_FALSE(route_method_kind(name)) << name;
}

// Blueprints of the application's modules registered as they are (under their own prefix) or
// under a literal prefix of the registration, by the file and module each is in; a name bound
// otherwise too is none of them. A file exports its one blueprint mounted nowhere, with that
// caveat, its own prefix and the rules its routes declare.
TEST(PythonBlueprintModules, RegisteredBlueprintsAndTheOneAFileExports) {
  // The first source plays the application factory, the others the modules that may export a
  // blueprint.
  const FactsReading factory =
      scan_python_facts("pkg/__init__.py",
                        "from flask import Flask\n"
                        "from .views import bp as views_bp\n"
                        "import pkg.api\n"
                        "def create_app():\n"
                        "    app = Flask(__name__)\n"
                        "    from . import auth, admin\n"
                        "    app.register_blueprint(auth.bp)\n"
                        "    app.register_blueprint(views_bp)\n"
                        "    app.register_blueprint(pkg.api.bp)\n"
                        "    app.register_blueprint(admin.bp, url_prefix='/admin')\n"
                        "    return app\n"
                        "def other():\n"
                        "    auth = None\n");
  // Each mount is written as its specifier, the name in that module, the line of the registration,
  // and either "own" or the first prefix.
  Texts mounts;
  for (const ModuleMount& mount : factory.module_mounts)
    mounts.push_back(mount.specifier + " #" + mount.name.value_or("") + " @" +
                     std::to_string(mount.line) +
                     (mount.keeps_own_prefix ? " own" : " at " + mount.prefixes.at(0)));
  EXPECT_EQ(mounts, (Texts{"python-module:pkg/admin.py\npkg/admin/__init__.py #bp @10 at /admin",
                           "python-module:pkg/api.py\npkg/api/__init__.py #bp @9 own",
                           "python-module:pkg/views.py\npkg/views/__init__.py #bp @8 own"}));
  // The factory builds an application and no blueprint, so it has nothing to export.
  EXPECT_FALSE(factory.exports_router);

  const FactsReading auth =
      scan_python_facts("pkg/auth.py",
                        "from flask import Blueprint\n"
                        "bp = Blueprint('auth', __name__, url_prefix='/auth')\n"
                        "@bp.get('/login')\n"
                        "def login(): pass\n");
  EXPECT_TRUE(auth.exports_router);
  EXPECT_EQ(auth.export_name, "bp");
  ASSERT_EQ(auth.exported_routes.size(), 1u);
  // The fact name joins the blueprint's own prefix with the rule, "/auth" + "/login", while `path`
  // keeps the bare rule so that another prefix can be put before it.
  EXPECT_EQ(auth.exported_routes[0].fact_name, "GET /auth/login");
  EXPECT_EQ(auth.exported_routes[0].path, "/login");
  EXPECT_EQ(auth.own_prefix, "/auth");
  // The caveat points at the line of the constructor, not at the route.
  EXPECT_EQ(auth.export_note_line, 2u);
  EXPECT_EQ(auth.export_note,
            "bp (prefix \"/auth\") is not mounted in this file; listed paths under it are "
            "relative");

  const FactsReading two = scan_python_facts("pkg/two.py",
                                             "from flask import Blueprint\n"
                                             "a = Blueprint('a', __name__)\n"
                                             "b = Blueprint('b', __name__)\n"
                                             "@a.get('/a')\n"
                                             "def fa(): pass\n"
                                             "@b.get('/b')\n"
                                             "def fb(): pass\n");
  // With two unmounted blueprints there is no single one to export, so neither is chosen.
  EXPECT_FALSE(two.exports_router);

  const FactsReading unread = scan_python_facts("pkg/unread.py",
                                                "from flask import Blueprint\n"
                                                "a = Blueprint('a', __name__, url_prefix=base())\n"
                                                "@a.get('/a')\n"
                                                "def fa(): pass\n");
  // The prefix comes from a call and has no literal value, so the blueprint is not exported even
  // though it is the only one.
  EXPECT_FALSE(unread.exports_router);
}

}  // namespace
}  // namespace zelvane::obligations::python
