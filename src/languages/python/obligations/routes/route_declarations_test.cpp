/*
 * Runs short Python sources through scan_python_facts and compares the route facts and route
 * caveats with exact text. The tests go through routes_of, which flattens a reading into two
 * string lists, so one comparison covers methods, prefixes, handlers, line numbers and order
 * together. They move from frameworks with readable prefixes to constructs that leave caveats,
 * then to the limits on nested includes and a file without framework imports. Expected caveats
 * begin with a line number inside the source string, so a line added to a source shifts those
 * after it.
 */
#include "languages/python/obligations/routes/route_declarations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languages/python/obligations/file_reader.h"

namespace zelvane::obligations::python {
namespace {

// The routes of a file as "NAME | detail" and its route caveats as "line: text".
struct Routes {
  // Kept in the order in which the reading reports them, which the vector comparisons depend on.
  std::vector<std::string> items;
  std::vector<std::string> caveats;
};

// Must equal the text that routes_of builds, separator included; otherwise the filter there stops
// matching and the Flask tests see an additional item.
constexpr std::string_view kStaticRoute =
    "GET /static/<path:filename> | the application's static files";

// Flask's own static route of an application is left out unless `with_static`.
Routes routes_of(const std::string& source, bool with_static = false) {
  FactsReading reading = scan_python_facts("app.py", source);
  Routes routes;
  for (const Fact& fact : reading.facts)
    if (fact.kind == kFactRoute) {
      // A fact without a detail is shown by its name alone, with no separator.
      std::string item = fact.name + (fact.detail ? " | " + *fact.detail : "");
      // The filter drops just the default static route; one at another URL, such as /assets, would
      // stay in the list.
      if (with_static || item != kStaticRoute) routes.items.push_back(std::move(item));
    }
  // Notes of other families are skipped, so an empty caveat list says nothing about them.
  for (const FamilyNote& note : reading.notes)
    if (note.family == Family::Route)
      routes.caveats.push_back(std::to_string(note.line) + ": " + note.text);
  return routes;
}

using Texts = std::vector<std::string>;

TEST(PythonRouteDeclarations, FlaskBlueprintsServeUnderTheirRegistrationPrefixes) {
  // The methods 'get' and 'Post' must come out in upper case as two routes, and `api` is
  // registered twice, so its single decorator must give two routes as well.
  Routes routes = routes_of(
      "from flask import Flask, Blueprint\n"
      "app = Flask(__name__)\n"
      "bp = Blueprint('auth', __name__, url_prefix='/auth')\n"
      "api = Blueprint('api', __name__)\n"
      "@bp.route('/login', methods=['get', 'Post'])\n"
      "def login(): pass\n"
      "@api.get('/items')\n"
      "def items(): pass\n"
      "@app.route('/')\n"
      "def index(): pass\n"
      "app.register_blueprint(bp)\n"
      "app.register_blueprint(api, url_prefix='/v1/')\n"
      "app.register_blueprint(api, url_prefix='/v2')\n"
      "app.add_url_rule('/x', view_func=Index.as_view('index'))\n");
  // Routes follow the order of their decorators, not of the registrations. '/v1/' and '/items'
  // join with a single slash, and the as_view rule without `methods` is listed as ANY.
  EXPECT_EQ(routes.items,
            (Texts{"GET /auth/login | handler login", "POST /auth/login | handler login",
                   "GET /v1/items | handler items", "GET /v2/items | handler items",
                   "GET / | handler index", "ANY /x | handler Index.as_view('index')"}));
  // The prefixes are all string literals, so the registrations must not leave a caveat.
  EXPECT_TRUE(routes.caveats.empty());
}

TEST(PythonRouteDeclarations, FastapiRoutersAndUnreadablePrefixes) {
  // Three prefix situations: `users` has a literal prefix of its own and another from its
  // inclusion, `items` is included under PREFIX, which the source never binds, and `admin_router`
  // is imported from another module.
  Routes routes = routes_of(
      "from fastapi import FastAPI, APIRouter\n"
      "from .admin import admin_router\n"
      "app = FastAPI()\n"
      "users = APIRouter(prefix='/users')\n"
      "items = APIRouter()\n"
      "@users.get('/{id}')\n"
      "def read_user(id): pass\n"
      "@items.post('/')\n"
      "def add(): pass\n"
      "@app.websocket('/ws')\n"
      "def ws(): pass\n"
      "app.include_router(users, prefix='/api')\n"
      "app.include_router(items, prefix=PREFIX)\n"
      "app.include_router(admin_router, prefix='/admin')\n");
  // The inclusion prefix goes in front of the router's own: '/api', '/users' and '/{id}' give
  // /api/users/{id}. The `items` route is kept with its bare path, and its detail says that the
  // path is relative.
  EXPECT_EQ(routes.items,
            (Texts{"GET /api/users/{id} | handler read_user",
                   "POST / | handler add; relative to a mount prefix that was not read",
                   "WEBSOCKET /ws | handler ws"}));
  EXPECT_EQ(routes.caveats,
            (Texts{"13: items is mounted under a prefix that is not a literal (prefix=PREFIX); "
                   "listed paths under it are relative",
                   "14: routes of admin_router, which are not read here, are mounted under a "
                   "prefix (prefix \"/admin\"); listed paths under it are relative"}));
}

// A prefix held in a module constant is read as the literal it holds; a name bound again
// anywhere in the file, or to something that is no string, is not.
TEST(PythonRouteDeclarations, PrefixesHeldInModuleConstants) {
  // NOTES and API_PREFIX are bound once to a string and can be used as prefixes. OTHER is assigned
  // again inside reset() through `global`, and DYNAMIC holds an expression, so neither may be
  // taken as a fixed literal.
  Routes routes = routes_of(
      "from flask import Flask, Blueprint\n"
      "API_PREFIX = '/api'\n"
      "NOTES = '/notes'\n"
      "OTHER = '/other'\n"
      "DYNAMIC = os.environ['PREFIX']\n"
      "app = Flask(__name__)\n"
      "bp = Blueprint('notes', __name__, url_prefix=NOTES)\n"
      "api = Blueprint('api', __name__)\n"
      "other = Blueprint('other', __name__)\n"
      "dyn = Blueprint('dyn', __name__)\n"
      "@bp.get('/<int:id>')\n"
      "def show(id): pass\n"
      "@api.route('/items')\n"
      "def items(): pass\n"
      "@other.route('/x')\n"
      "def x(): pass\n"
      "@dyn.route('/y')\n"
      "def y(): pass\n"
      "def reset():\n"
      "    global OTHER\n"
      "    OTHER = '/moved'\n"
      "app.register_blueprint(bp)\n"
      "app.register_blueprint(api, url_prefix=API_PREFIX)\n"
      "app.register_blueprint(other, url_prefix=OTHER)\n"
      "app.register_blueprint(dyn, url_prefix=DYNAMIC)\n");
  // '/notes' comes from the Blueprint constructor and '/api' from the registration, so a constant
  // must be accepted in both places. The first value of OTHER, '/other', must not show up in the
  // third item.
  EXPECT_EQ(routes.items,
            (Texts{"GET /notes/<int:id> | handler show", "GET /api/items | handler items",
                   "GET /x | handler x; relative to a mount prefix that was not read",
                   "GET /y | handler y; relative to a mount prefix that was not read"}));
  EXPECT_EQ(routes.caveats,
            (Texts{"24: other is mounted under a prefix that is not a literal (url_prefix=OTHER); "
                   "listed paths under it are relative",
                   "25: dyn is mounted under a prefix that is not a literal "
                   "(url_prefix=DYNAMIC); listed paths under it are relative"}));
}

TEST(PythonRouteDeclarations, StarletteAndAiohttpRouteTables) {
  // The entries of `api` get their prefix from a Mount in a later statement. One entry passes its
  // handler by position and the other by the `endpoint` keyword, and just the second states its
  // methods.
  Routes starlette = routes_of(
      "from starlette.applications import Starlette\n"
      "from starlette.routing import Route, Mount, WebSocketRoute\n"
      "api = [Route('/users', list_users), Route('/x', endpoint=f, methods=['POST'])]\n"
      "routes = [Route('/', home), WebSocketRoute('/ws', ws), Mount('/api', routes=api)]\n"
      "app = Starlette(routes=routes)\n");
  // The `api` entries come first because their list is written first. An entry without `methods`
  // is listed as GET.
  EXPECT_EQ(starlette.items,
            (Texts{"GET /api/users | handler list_users", "POST /api/x | handler f",
                   "GET / | handler home", "WEBSOCKET /ws | handler ws"}));
  // The Mount has a literal path and a list from the same source, so it must not cost a caveat.
  EXPECT_TRUE(starlette.caveats.empty());

  // Covers a decorator table, registrations on a router, a list given to add_routes and a
  // sub-application. The handler is the second argument of add_get and web.get but the third of
  // add_route and web.route, after the method.
  Routes aiohttp = routes_of(
      "from aiohttp import web\n"
      "routes = web.RouteTableDef()\n"
      "@routes.get('/hello')\n"
      "async def hello(request): pass\n"
      "sub = web.Application()\n"
      "sub.router.add_get('/a', h)\n"
      "sub.router.add_route('*', '/any', h)\n"
      "app = web.Application()\n"
      "app.add_routes(routes)\n"
      "app.add_routes([web.get('/', index), web.route('GET', '/r', handle)])\n"
      "app.add_subapp('/sub/', sub)\n"
      "app.router.add_static('/s', path)\n");
  // The method '*' is listed as ANY. '/sub/' and '/a' join to /sub/a without a doubled slash,
  // although add_subapp comes after the routes it prefixes.
  EXPECT_EQ(aiohttp.items, (Texts{"GET /hello | handler hello", "GET /sub/a | handler h",
                                  "ANY /sub/any | handler h", "GET / | handler index",
                                  "GET /r | handler handle"}));
  EXPECT_EQ(aiohttp.caveats, (Texts{"12: routes are mounted under a prefix (add_static); listed "
                                    "paths under it are relative"}));
}

// Calls that declare routes in a way the reader cannot list leave one caveat each.
TEST(PythonRouteDeclarations, UnlistableRoutesLeaveCaveats) {
  // Pairs a complete Python source with what it must yield; an empty list is an expectation too,
  // namely that nothing is reported.
  struct Case {
    std::string source;
    Texts items;
    Texts caveats;
  };
  // Some rows check that nothing is reported: `methods=[]` gives neither route nor caveat,
  // `root_path=''` is no prefix, and `sock.listen()` is ignored without a socket import. Others
  // are near variants that can be listed after all, such as the adjacent literals '/a' '/b', which
  // Python joins to /a/b, and a decorator applied by hand, `app.get('/x')(handler)`.
  const std::vector<Case> cases = {
      {"from flask import Flask\napp = Flask(__name__)\n"
       "@app.route('/x', methods=METHODS)\ndef f(): pass\n",
       {},
       {"3: route methods are not string literals"}},
      {"from flask import Flask\napp = Flask(__name__)\n@app.route('/x', methods=[])\ndef f(): "
       "pass\n",
       {},
       {}},
      {"from flask import Flask\napp = Flask(__name__)\n@app.get(PATH)\ndef f(): pass\n",
       {},
       {"3: route path is not a string literal"}},
      {"from flask import Flask\napp = Flask(__name__)\n@app.route('/x')\nclass V: pass\n",
       {"ANY /x | handler V"},
       {}},
      {"from flask import Flask\napp = Flask(__name__)\n@app.get('/a' '/b')\ndef f(): pass\n",
       {"GET /a/b | handler f"},
       {}},
      {"from flask import Flask\napp = Flask(__name__)\ngetattr(app, method)('/x')\n",
       {},
       {"3: route method is computed (getattr); the routes it declares are not enumerated"}},
      {"from flask import Flask\napp = Flask(__name__)\napp.get('/x')(handler)\n",
       {"GET /x | handler handler"},
       {}},
      {"from fastapi import FastAPI\napp = FastAPI(root_path='/api')\nother = "
       "FastAPI(root_path='')\n",
       {},
       {"2: routes are mounted under a prefix (root_path); listed paths under it are relative"}},
      {"from http.server import HTTPServer\nHTTPServer(address, Handler)\n",
       {},
       {"2: requests are handled by a raw http server; routes cannot be enumerated"}},
      {"import asyncio\nasyncio.start_server(cb, port=1)\n",
       {},
       {"2: a server is started with asyncio.start_server; what it serves is not enumerated"}},
      {"import socket\nsock.listen()\n",
       {},
       {"2: a server is opened with listen(); what it serves is not enumerated"}},
      {"sock.listen()\nthing.add_get('/a', h)\n", {}, {}},
      {"thing.add_api_route('/a', h)\n",
       {},
       {"1: a route may be declared on an object whose origin is not known in this file"}},
      {"from flask_restful import Api\napi = Api(app)\n"
       "api.add_resource(Item, '/items', '/items/<id>')\n",
       {"ANY /items | handler Item", "ANY /items/<id> | handler Item"},
       {}},
      {"from aiohttp import web\napp = web.Application()\napp.router.add_resource('/r')\n"
       "web.static('/s', path)\n",
       {},
       {"3: route is added through a resource object",
        "4: routes are mounted under a prefix (web.static); listed paths under it are relative"}},
      {"from flask import Flask\napp = Flask(__name__)\n"
       "app.add_url_rule('/p', view_func=V.as_view('v'), methods=['POST'])\n"
       "app.add_url_rule('/f', 'f', f)\n",
       {"POST /p | handler V.as_view('v')", "GET /f | handler f"},
       {}},
      {"from wsgiref.simple_server import make_server\nmake_server(host, 8000, app)\n",
       {},
       {"2: requests are handled by a raw http server; routes cannot be enumerated"}},
      {"from django.urls import path\nurlpatterns = []\nurlpatterns.append(path('a/', v))\n"
       "urlpatterns.append(*more)\n",
       {"ANY /a/ | path literal \"a/\"; view v"},
       {"4: urlpatterns is not built from a literal list of path() calls"}},
      {"from rest_framework import routers\nrouter = routers.DefaultRouter()\n"
       "router.register('users', UserViewSet)\n",
       {},
       {"3: routes are generated by a DRF router"}},
      {"from fastapi import FastAPI\napp = FastAPI()\nget = app.get\n@get('/aliased')\ndef f(): "
       "pass\n",
       {"GET /aliased | handler f"},
       {}},
  };
  for (const Case& c : cases) {
    Routes routes = routes_of(c.source);
    // EXPECT_EQ lets the loop go on after a failure, and the streamed source tells which row
    // failed.
    EXPECT_EQ(routes.items, c.items) << c.source;
    EXPECT_EQ(routes.caveats, c.caveats) << c.source;
  }
}

// The route a Flask or Quart application adds for its static folder, where the constructor's
// arguments put it; none for a blueprint or with `static_folder=None`.
TEST(PythonRouteDeclarations, FlaskStaticRouteOfEachApplication) {
  struct Case {
    std::string source;
    Texts items;
    Texts caveats;
  };
  // Completes the expected names that are spelled out in the rows; kStaticRoute already contains
  // this text.
  const std::string files = " | the application's static files";
  // The URL follows static_url_path if it is given and otherwise the last name of static_folder:
  // 'web/assets/' gives /assets, while '/s/' beside 'public' gives /s. An empty URL path serves
  // from the root. A variable in either place leaves a caveat instead of a route.
  const Case cases[] = {
      {"from flask import Flask\napp = Flask(__name__)\n", {std::string(kStaticRoute)}, {}},
      {"import flask\napp = flask.Flask(__name__, static_folder=None)\n", {}, {}},
      {"from flask import Flask\napp = Flask(__name__, static_folder='web/assets/')\n",
       {"GET /assets/<path:filename>" + files},
       {}},
      {"from flask import Flask\napp = Flask(__name__, static_folder='public')\n",
       {"GET /public/<path:filename>" + files},
       {}},
      {"from flask import Flask\napp = Flask(__name__, '/s/', 'public')\n",
       {"GET /s/<path:filename>" + files},
       {}},
      {"from flask import Flask\napp = Flask(__name__, static_url_path='')\n",
       {"GET /<path:filename>" + files},
       {}},
      {"from quart import Quart\napp = Quart(__name__)\n", {std::string(kStaticRoute)}, {}},
      {"from flask import Blueprint\nbp = Blueprint('a', __name__, static_folder='s')\n", {}, {}},
      {"from flask import Flask\napp = Flask(__name__, static_folder=FOLDER)\n",
       {},
       {"2: the static files' route is served under the last name of static_folder=FOLDER, "
        "which is not read"}},
      {"from flask import Flask\napp = Flask(__name__, static_url_path=URL)\n",
       {},
       {"2: the static files' route is served under static_url_path=URL, which is not read"}},
  };
  for (const Case& c : cases) {
    // Without `true` the default static route would be filtered out, and the rows that expect
    // kStaticRoute would fail.
    Routes routes = routes_of(c.source, true);
    EXPECT_EQ(routes.items, c.items) << c.source;
    EXPECT_EQ(routes.caveats, c.caveats) << c.source;
  }
}

TEST(PythonRouteDeclarations, DjangoPathEntriesUnderTheirIncludes) {
  // `api_patterns` is included three times, twice under a literal path and once under a regular
  // expression. The last three statements change the list after it is built: one adds a literal
  // list, one mixes in the unbound name `base`, and one removes an entry.
  Routes routes = routes_of(
      "from django.urls import path, re_path, include\n"
      "from . import views\n"
      "api_patterns = [path('<int:pk>/', views.detail)]\n"
      "urlpatterns = [\n"
      "    path('', views.home),\n"
      "    path('items/', views.items),\n"
      "    path('a/', include(api_patterns)),\n"
      "    path('b/', include(api_patterns)),\n"
      "    re_path(r'^old/', include(api_patterns)),\n"
      "    path('blog/', blog.urls),\n"
      "    path('x/', MyView.as_view()),\n"
      "    path('y/', make_view()),\n"
      "    path(ROUTE, views.home),\n"
      "    re_path(r'^z/$', views.z),\n"
      "]\n"
      "urlpatterns += [path('more/', views.more)]\n"
      "urlpatterns = base + urlpatterns\n"
      "urlpatterns.pop()\n");
  // The `api_patterns` entry appears under "a/" and "b/" but neither at its bare path nor under
  // the regular expression. It comes first because its list is written first. `MyView.as_view()`
  // is accepted as a view, and the literal list added with += yields /more/.
  EXPECT_EQ(routes.items,
            (Texts{"ANY /a/<int:pk>/ | path literal \"<int:pk>/\" under \"a/\"; view views.detail",
                   "ANY /b/<int:pk>/ | path literal \"<int:pk>/\" under \"b/\"; view views.detail",
                   "ANY / | path literal \"\"; view views.home",
                   "ANY /items/ | path literal \"items/\"; view views.items",
                   "ANY /x/ | path literal \"x/\"; view MyView.as_view()",
                   "ANY /more/ | path literal \"more/\"; view views.more"}));
  EXPECT_EQ(routes.caveats,
            (Texts{"9: route is a regular expression",
                   "9: routes are mounted under a prefix (include()); listed paths under it are "
                   "relative",
                   "10: routes are mounted under a prefix (path() view blog.urls); listed paths "
                   "under it are relative",
                   "12: routes are mounted under a prefix (path() view make_view()); listed "
                   "paths under it are relative",
                   "13: route path is not a string literal", "14: route is a regular expression",
                   "17: urlpatterns is not built from a literal list of path() calls",
                   "18: urlpatterns.pop() changes the patterns; the routes it serves are not "
                   "enumerated"}));
}

// Includes nest at most 8 deep, and a list included from many places keeps 64 prefixes.
TEST(PythonRouteDeclarations, DjangoIncludesAreBounded) {
  std::string source = "from django.urls import path, include\n";
  source += "l0 = [path('leaf/', v)]\n";
  // Each level includes the one below it twice, so the number of ways down to the leaf doubles
  // with every level.
  for (int level = 1; level <= 9; ++level)
    source += "l" + std::to_string(level) + " = [path('a" + std::to_string(level) +
              "/', include(l" + std::to_string(level - 1) + ")), path('b" + std::to_string(level) +
              "/', include(l" + std::to_string(level - 1) + "))]\n";
  // The leaf now lies ten includes down, one to reach l9 and nine more to reach l0, which is past
  // the depth limit of 8.
  source += "urlpatterns = [path('', include(l9))]\n";
  Routes deep = routes_of(source);
  // l0 holds the sole view, so stopping short of it leaves no item at all.
  EXPECT_TRUE(deep.items.empty());

  std::string wide = "from django.urls import path, include\nl0 = [path('leaf/', v)]\n";
  // Seven levels and the include in urlpatterns make eight, just within the depth limit, so this
  // source tests the limit on prefixes alone.
  for (int level = 1; level <= 7; ++level)
    wide += "l" + std::to_string(level) + " = [path('a/', include(l" + std::to_string(level - 1) +
            ")), path('b/', include(l" + std::to_string(level - 1) + "))]\n";
  wide += "urlpatterns = [path('', include(l7))]\n";
  Routes many = routes_of(wide);
  // Two choices at each of seven levels make 2^7 = 128 prefixes for the one leaf, of which 64 are
  // kept.
  EXPECT_EQ(many.items.size(), 64u);
  // The first prefix takes the "a/" branch at every level, so the expansion starts with the
  // entries written first.
  EXPECT_EQ(many.items.front(),
            "ANY /a/a/a/a/a/a/a/leaf/ | path literal \"leaf/\" under "
            "\"a/a/a/a/a/a/a/\"; view v");
}

TEST(PythonRouteDeclarations, NoRoutesWithoutAFrameworkImport) {
  // These calls resemble those of the Flask and Django tests, but no import ties `app` or `path`
  // to a framework.
  Routes routes = routes_of(
      "app.register_blueprint(bp, url_prefix='/x')\n"
      "urlpatterns = [path('', v)]\n");
  // Neither the name `urlpatterns` nor a call to something named `path` is enough for a route
  // without a Django import.
  EXPECT_EQ(routes.items, Texts{});
  EXPECT_EQ(
      routes.caveats,
      Texts{"1: a route may be declared on an object whose origin is not known in this file"});
}

}  // namespace
}  // namespace zelvane::obligations::python
