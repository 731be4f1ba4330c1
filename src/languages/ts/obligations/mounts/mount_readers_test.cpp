/*
 * Runs the route readers over short TypeScript snippets and checks what they record: routes, mount
 * links with their prefixes and notes, detectors, and caveats for shapes they cannot read. The
 * `RouteFile` fixture parses a snippet, fills a `RouteFileView` with callbacks that report back
 * into the fixture, and walks the tree children first, so that its results are ready once the
 * constructor returns. Tests then look either at the routes as declared or at full paths, which
 * are joined afterwards because a mount may come later in the source than the routes it prefixes.
 * Expected texts are compared whole, so rewording a caveat or note means changing it here too.
 */
#include "languages/ts/obligations/mounts/mount_readers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "languages/ts/obligations/declarations.h"
#include "languages/ts/obligations/mount_helpers.h"
#include "languages/ts/obligations/mounts/route_calls.h"
#include "languages/ts/obligations/mounts/route_prefixes.h"
#include "syntax/grammar.h"
#include "syntax/syntax.h"

namespace zelvane::obligations::ts {
namespace {

using Imports = std::map<std::string, ImportedName, std::less<>>;

// A small stand-in for the file driver: it walks a snippet, hands each call to the route call
// reader, records the servers that calls and `new` create, and joins the prefixes
// of every route at the end. Each name is assumed bound once.
struct RouteFile {
  syntax::SyntaxTree tree;
  // Its callbacks capture `this`, so a `RouteFile` has to stay where it was built; the tests
  // construct each one in place and hand it on by reference.
  RouteFileView view;
  RouteState routes;
  // Kept in the order they are pushed, and repeats are kept too, so the tests check order and
  // number as well as text.
  std::vector<std::string> caveats;
  std::set<std::string> detectors;

  // Does the whole reading: the view must be complete before `walk`, because the readers call its
  // callbacks while the tree is being walked.
  RouteFile(std::string source, Imports imports, std::vector<std::string> frameworks,
            std::function<void(RouteFileView&)> prepare = {})
      : tree(syntax::parse_source(syntax::Grammar::TypeScript, std::move(source))) {
    // Read back from the tree, since `source` has been moved into the parser by now.
    view.source = tree.source();
    view.server_frameworks = std::move(frameworks);
    view.line_starts = ts_line_starts(view.source);
    for (const auto& [name, binding] : imports)
      view.import_packages.push_back(binding.package);
    // Captures `imports` by copy: the callback lives on in the view, while the parameter ends with
    // the constructor.
    view.import_binding_of = [imports](std::string_view name) -> std::optional<ImportedName> {
      const auto found = imports.find(name);
      if (found == imports.end()) return std::nullopt;
      return found->second;
    };
    // Goes by the name alone, so a snippet has to call the module `express` for `express.Router()`
    // or `express.static()` to be recognised.
    view.is_express_module = [this](TSNode node) {
      return ts_reference_name(ts_unwrap_expression(node), view.source) == "express";
    };
    view.push_route_caveat = [this](std::uint32_t line, std::string text) {
      caveats.push_back(std::to_string(line) + ": " + text);
    };
    view.add_route_detector = [this](std::string_view name) {
      detectors.insert(std::string(name));
    };
    // Comes last before the walk, so a test can add to the view or replace what was set above, and
    // the readers see the result.
    if (prepare) prepare(view);
    walk(tree.root());
  }

  // Children first, as the call dispatch reads a call after its callee and arguments.
  void walk(TSNode node) {
    for (std::uint32_t i = 0; i < ts_node_named_child_count(node); ++i) {
      walk(ts_node_named_child(node, i));
    }
    visit(node);
  }

  // Sends a node to the readers. When an assignment such as `app = express()` arrives, its right
  // side has already been visited as a child, so the router is recorded before `note_router_alias`
  // ties the name to it.
  void visit(TSNode node) {
    if (ts_assignment(node, view.source)) {
      note_assignment_origin(view, node);
      note_router_alias(view, routes, node);
      return;
    }
    const auto call = ts_call(node);
    if (!call) return;
    if (call->is_new) {
      record_new_router(view, routes, node);
      // Other constructors, such as `new Koa()` or `new Hono()`, take no part in the options
      // check. The final `true` has the options read as those of koa-router.
      if (ts_callee_name(call->callee, view.source) == "Router") {
        check_router_options(
            view,
            call->arguments.empty() ? std::nullopt : std::optional<TSNode>(call->arguments.front()),
            ts_start(node), true);
      }
      return;
    }
    // A plain call goes to both readers, since its shape alone does not tell `express()`, which
    // creates a server, from `app.use(...)`, which declares something on one.
    record_new_router(view, routes, node);
    check_route_call(view, routes, node);
  }

  // "GET /api/x" per full path, with " (relative)" for a relative one.
  std::vector<std::string> full_paths() const {
    // The join counts each name as bound once, whatever `binding_count` a test gave the view for
    // the reading itself.
    const BindingCountOf once = [](std::string_view) -> std::uint32_t { return 1; };
    std::vector<std::string> out;
    for (const RouteDecl& route : routes.routes) {
      // A set, so equal paths collapse and the rest come out sorted: mounts under `/b` and then
      // `/a` list `/a/x` before `/b/x`. The working variables are made anew for each route, so
      // nothing carries over from the one before.
      std::set<RoutePath> paths;
      std::set<std::size_t> failed;
      bool cycle = false;
      std::vector<std::uint64_t> stack;
      const auto key = resolve_router(routes, once, route.receiver);
      // A receiver that leads to no router still gives an entry, so the route shows up in a
      // failing comparison instead of vanishing.
      if (!key) {
        out.push_back(route.method + " " + route.path + " (unresolved)");
        continue;
      }
      // Starts from the route's own path and puts the mount prefixes in front: `/x` on a router
      // mounted under `/api` becomes `/api/x`.
      collect_route_prefixes(routes, once, *key, PendingPath{route.path, {}}, stack, paths, failed,
                             cycle);
      for (const auto& [path, relative] : paths) {
        out.push_back(route.method + " " + path + (relative ? " (relative)" : ""));
      }
    }
    return out;
  }
};

using Lines = std::vector<std::string>;

// Keyed by the local name. The second part of the binding is empty here, whereas the hono cases
// name the imported member `Hono`.
const Imports kExpress = {{"express", {"express", std::nullopt}}};

TEST(MountReaders, FullPathsThroughEachFamilysMounts) {
  struct Case {
    const char* what;
    const char* code;
    Imports imports;
    std::vector<std::string> frameworks;
    Lines want;
  };
  // Prefixes can stack up from several places. In the hono case `basePath('/api')` makes a new
  // router, `route('/v1', sub)` mounts `sub` on it, and `/u` ends up as `/api/v1/u`. In the koa
  // case `/v1` comes from the constructor's options, and `router.routes()` leads back to `router`.
  // A method list gives one route per method, and `'*'` becomes `ALL`.
  const Case cases[] = {
      {"express router under a prefix",
       "app = express(); r = express.Router(); r.get('/x', show); app.use('/api', r);",
       kExpress,
       {"express"},
       {"GET /api/x"}},
      {"one mount, two prefixes; a lone slash is no prefix",
       "app = express(); r = express.Router(); r.post('/x', h);\n"
       "app.use(['/b', '/a'], r); app.use('/', r);",
       kExpress,
       {"express"},
       {"POST /a/x", "POST /b/x", "POST /x"}},
      {"a router mounted nowhere stays relative",
       "r = express.Router(); r.get('/x', h);",
       kExpress,
       {"express"},
       {"GET /x (relative)"}},
      {"koa-router prefix option and routes() mount",
       "router = new Router({ prefix: '/v1' }); router.get('/x', h);\n"
       "app = new Koa(); app.use(router.routes());",
       {{"Router", {"@koa/router", std::nullopt}}, {"Koa", {"koa", std::nullopt}}},
       {"@koa/router"},
       {"GET /v1/x"}},
      {"fastify plugin registered under a prefix",
       "app = fastify(); app.register(async (f) => { f.get('/x', h) }, { prefix: '/api' });",
       {{"fastify", {"fastify", std::nullopt}}},
       {"fastify"},
       {"GET /api/x"}},
      {"hono base path and sub-application",
       "app = new Hono(); api = app.basePath('/api'); sub = new Hono(); sub.get('/u', h);\n"
       "api.route('/v1', sub); app.on(['GET', 'POST'], '/x', h);",
       {{"Hono", {"hono", "Hono"}}},
       {"hono"},
       {"GET /api/v1/u", "GET /x", "POST /x"}},
      {"fastify route objects",
       "app = fastify(); app.route({ method: ['GET', 'POST'], url: '/x', handler: h });\n"
       "app.route({ method: '*', path: '/y', handler: h });",
       {{"fastify", {"fastify", std::nullopt}}},
       {"fastify"},
       {"GET /x", "POST /x", "ALL /y"}},
      {"koa-router redirect",
       "router = new Router(); router.redirect('/old', '/new');",
       {{"Router", {"koa-router", std::nullopt}}},
       {"koa-router"},
       {"ALL /old (relative)"}},
  };
  for (const Case& c : cases) {
    RouteFile file(c.code, c.imports, c.frameworks);
    EXPECT_EQ(file.full_paths(), c.want) << c.what;
    // The paths can be right although another call of the snippet was not understood, so the
    // caveats must be empty as well.
    EXPECT_EQ(file.caveats, Lines{}) << c.what;
  }
}

TEST(MountReaders, UnreadableShapesGiveTheirCaveatsOrNotes) {
  const Imports imports = {{"express", {"express", std::nullopt}},
                           {"fastify", {"fastify", std::nullopt}},
                           {"Router", {"@koa/router", std::nullopt}},
                           {"path", {"path", std::nullopt}},
                           {"Hono", {"hono", "Hono"}}};
  // The line breaks matter, because each caveat starts with the line its call stands on. The sixth
  // line gives two caveats, one for the options and one for `'home'`, which has no leading slash
  // and so counts as a route name. On the last line `foo` is reported while `engine`, called with
  // the same arguments, is not.
  RouteFile file(
      "app = express();\n"
      "app.use(path.join(base, 'x'), api);\n"
      "server = fastify(); server.route(opts);\n"
      "server.register(plugin, opts);\n"
      "server.route({ method: 'GET', url: base + '/x', handler: h });\n"
      "k = new Router(opts); k.redirect('home', '/new');\n"
      "h = new Hono(); h.on(method, '/x', f);\n"
      "app.foo('/x', h); app.engine('/x', h);\n",
      imports, {"express", "fastify", "@koa/router", "hono"});
  EXPECT_EQ(file.caveats,
            (Lines{
                "3: route definition is not an object literal",
                "4: plugin options are not an object literal, so a path prefix cannot be ruled out",
                "5: route method or path is not a string literal",
                "6: router options are not an object literal, so a path prefix cannot be ruled out",
                "6: redirect source is a route name, so its path cannot be listed",
                "7: route method or path is not a string literal",
                "8: route-shaped call to .foo() on a server framework object, a method the "
                "detector does not read",
            }));
  // `app.use(path.join(base, 'x'), api)` gives no caveat but a link with a note.
  // `server.register(plugin, opts)` is the reverse: a caveat and no link.
  ASSERT_EQ(file.routes.mount_links.size(), 1u);
  // No value means that the prefix exists but cannot be read, which differs from a list holding an
  // empty string, a mount without a prefix.
  EXPECT_FALSE(file.routes.mount_links[0].prefixes.has_value());
  EXPECT_EQ(file.routes.mount_links[0].note,
            "routes are mounted under a prefix that is not a string literal; listed paths under "
            "it are relative");
}

TEST(MountReaders, MountPrefixesAndNotes) {
  struct Case {
    const char* code;
    // Three outcomes: a list of paths, a list holding one empty string for a mount without a
    // prefix, and no value for a prefix that cannot be read.
    std::optional<std::vector<std::string>> prefixes;
    // Absent when the mount adds nothing in front of the listed paths.
    std::optional<std::string> note;
  };
  // The first argument decides. A call such as `cors()` is taken as middleware, so the prefix
  // stays empty, while `config.prefix` and `'/v' + n` may be paths and count as unreadable. `api`
  // is defined nowhere in the snippets, and the link is recorded all the same.
  const Case cases[] = {
      {"app.use('/api', api)", std::vector<std::string>{"/api"},
       "routes are mounted under a prefix \"/api\"; listed paths under it are relative"},
      {"app.use(api)", std::vector<std::string>{""}, std::nullopt},
      {"app.use(['/a', '/b'], api)", std::vector<std::string>{"/a", "/b"},
       "routes are mounted under the prefixes \"/a\", \"/b\"; listed paths under them are "
       "relative"},
      {"app.use('/v' + n, api)", std::nullopt,
       "routes are mounted under a prefix that is not a string literal; listed paths under it "
       "are relative"},
      {"app.use(cors(), api)", std::vector<std::string>{""}, std::nullopt},
      {"app.use(config.prefix, api)", std::nullopt,
       "routes are mounted under a prefix that is not a string literal; listed paths under it "
       "are relative"},
  };
  const Imports imports = {{"express", {"express", std::nullopt}},
                           {"cors", {"cors", std::nullopt}},
                           {"config", {"config", std::nullopt}}};
  for (const Case& c : cases) {
    RouteFile file(std::string("app = express(); ") + c.code, imports, {"express"});
    // Stops the test on a wrong count, as the checks below index the first link.
    ASSERT_EQ(file.routes.mount_links.size(), 1u) << c.code;
    EXPECT_EQ(file.routes.mount_links[0].prefixes, c.prefixes) << c.code;
    EXPECT_EQ(file.routes.mount_links[0].note, c.note) << c.code;
  }
  // `cors()` from a package is a middleware, mounted as no object.
  RouteFile middleware("app = express(); app.use(cors());", imports, {"express"});
  // The link is kept even though its child is no object; `at` throws if either list is empty.
  EXPECT_TRUE(
      std::holds_alternative<NotAnObject>(middleware.routes.mount_links.at(0).children.at(0)));
}

// Prefixes built of the file's constants, as the driver reads the file's declarations.
TEST(MountReaders, PrefixesBuiltOfConstants) {
  struct Case {
    const char* code;
    std::optional<std::vector<std::string>> prefixes;
  };
  // Constants are followed through one another: `API` is `/api`, so `V1` is `/api/v1` and the
  // mount is `/api/v1/users`. One unfixed part spoils the whole: with `API` bound a second time
  // inside `f`, `V` has no fixed text either. In the last case the text is known, but `v1` lacks
  // the leading slash and is not taken as a path.
  const Case cases[] = {
      {"const API = '/api'; const V1 = `${API}/v1`; app.use(`${V1}/users`, api)",
       std::vector<std::string>{"/api/v1/users"}},
      {"const API = '/api'; app.use(API + '/users', api)", std::vector<std::string>{"/api/users"}},
      {"const V1 = '/api' + '/v1'; app.use(V1, api)", std::vector<std::string>{"/api/v1"}},
      // A name that is no constant, or bound twice, holds no fixed text.
      {"let API = '/api'; app.use(`${API}/users`, api)", std::nullopt},
      {"const API = '/a'; const V = `${API}`; function f() { const API = '/b'; } app.use(V, api)",
       std::nullopt},
      {"const V = `${process.env.BASE}/v1`; app.use(V, api)", std::nullopt},
      {"const V = 'v1'; app.use(`${V}`, api)", std::nullopt},
  };
  const Imports imports = {{"express", {"express", std::nullopt}}};
  for (const Case& c : cases) {
    const std::string code = std::string("app = express(); ") + c.code;
    // Runs inside the constructor, so capturing `code` by reference is fine. It parses the same
    // text that the fixture parses, so positions in both trees agree.
    RouteFile file(code, imports, {"express"}, [&](RouteFileView& view) {
      const syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::TypeScript, code);
      view.bound = collect_bound_aliases(tree.root(), tree.source());
      // Held by a shared pointer because the callback below is stored in the view and is called
      // after this lambda has returned.
      auto counts = std::make_shared<std::map<std::string, std::uint32_t, std::less<>>>(
          collect_declared_names(tree.root(), tree.source()).binding_counts);
      view.binding_count = [counts](std::string_view name) -> std::uint32_t {
        const auto found = counts->find(name);
        // A name that the snippet does not declare counts as 0, which keeps it apart from a name
        // bound once.
        return found == counts->end() ? 0 : found->second;
      };
    });
    ASSERT_EQ(file.routes.mount_links.size(), 1u) << c.code;
    EXPECT_EQ(file.routes.mount_links[0].prefixes, c.prefixes) << c.code;
  }
}

// "GET /x show" per recorded route, as declared (before any prefix is joined).
Lines declared(const RouteFile& file) {
  Lines out;
  for (const RouteDecl& route : file.routes.routes) {
    // Shows the handler when one was recorded, and marks a route whose receiver could not be
    // traced to an object.
    out.push_back(route.method + " " + route.path + (route.handler ? " " + *route.handler : "") +
                  (route.receiver_unknown ? " (receiver unknown)" : ""));
  }
  return out;
}

TEST(CheckRouteCall, RecordsRoutesOrSaysWhyNot) {
  const Imports express = {{"express", {"express", std::nullopt}}};
  struct Case {
    const char* code;
    Imports imports;
    std::vector<std::string> frameworks;
    // With both lists empty, the call has to be passed over in silence.
    Lines routes;
    Lines caveats;
  };
  // Reading is partial where it can be: of `['/c', prefix + '/d']` the first path is recorded and
  // the second gives a caveat. `app.get('title')` has no handler and reads a setting in express,
  // so it yields nothing. Through `.call` the first argument is the receiver, and the path follows
  // it. `app['post']` reads like `app.post`, whereas `app[method]` does not. In koa-router's
  // `get('user', '/users/:id', show)` the leading name is skipped.
  const Case cases[] = {
      {"app = express(); app.get('/users/:id', show); app.get('title');",
       express,
       {"express"},
       {"GET /users/:id show"},
       {}},
      {"app = express(); app.get(['/a', '/b'], h); app.put(['/c', prefix + '/d'], h);",
       express,
       {"express"},
       {"GET /a h", "GET /b h", "PUT /c h"},
       {"1: route path is not a string literal"}},
      {"app = express();\napp.route('/book')\n  .get(a)\n  .post(b);",
       express,
       {"express"},
       {"GET /book a", "POST /book b"},
       {}},
      {"app = express(); app.get.call(app, '/x', h); app.get.call(app, path, h);",
       express,
       {"express"},
       {"GET /x h"},
       {"1: a routing method is called through .call, .apply or .bind, so what it declares "
        "cannot be read"}},
      {"app = express(); app[method]('/x', h); app['post']('/y', h);",
       express,
       {"express"},
       {"POST /y h"},
       {"1: route method is computed"}},
      {"app = express(); x.lock('/res', h);",
       express,
       {"express"},
       {},
       {"1: route-shaped call to .lock() on an object of unknown origin; only some frameworks "
        "declare LOCK routes this way"}},
      {"app = express(); app.use(express.static('public'));",
       express,
       {"express"},
       {},
       {"1: files under \"public\" are served by express.static; their paths cannot be "
        "enumerated"}},
      {"cache.get('/key', { ttl: 1 });", {{"lru", {"lru-cache", std::nullopt}}}, {}, {}, {}},
      {"client.get('/x', () => 1); client.get(key, cb); client.get(key, () => 1);",
       {{"client", {"memjs", std::nullopt}}},
       {},
       {},
       {"1: route-shaped call on an object from memjs, which is not a known server framework",
        "1: route-shaped call on an object from memjs, which is not a known server framework"}},
      {"api.get('/x', () => 1);",
       {{"a", {"fs", std::nullopt}}, {"cache", {"memjs", std::nullopt}}},
       {},
       {},
       {"1: route-shaped call on an object of unknown origin, in a file that imports memjs and "
        "no server framework"}},
      {"router.get('/x', h);", {}, {}, {"GET /x h (receiver unknown)"}, {}},
      {"router = new Router(); router.get('user', '/users/:id', show);",
       {{"Router", {"koa-router", std::nullopt}}},
       {"koa-router"},
       {"GET /users/:id show"},
       {}},
      {"app = new Hono(); app.mount('/legacy', legacyApp.fetch);",
       {{"Hono", {"hono", "Hono"}}},
       {"hono"},
       {},
       {"1: requests under \"/legacy\" are handled by a mounted application, whose routes "
        "cannot be enumerated"}},
  };
  for (const Case& c : cases) {
    RouteFile file(c.code, c.imports, c.frameworks);
    EXPECT_EQ(declared(file), c.routes) << c.code;
    EXPECT_EQ(file.caveats, c.caveats) << c.code;
  }
}

TEST(CheckRouteCall, RouteVariablesAndDetachedMethods) {
  const Imports express = {{"express", {"express", std::nullopt}}};
  const std::string code =
      "app = express(); r.get(h); f = app.get.bind(app); get('/y', h); use(x);";
  // Fills in by hand what would otherwise be gathered from declarations: a variable holding a
  // route chain, and methods taken off their object.
  RouteFile file(code, express, {"express"}, [&](RouteFileView& view) {
    // Lets `r.get(h)`, which has no path argument, be recorded as `GET /x`.
    view.bound.route_chain_values["r"] = "/x";
    // Makes the bare `get('/y', h)` read as `app.get('/y', h)`, so its receiver is known, unlike
    // that of the route from `r`.
    view.bound.member_aliases["get"] = MemberAlias{"get", "app", {}};
    view.bound.member_aliases["use"] = MemberAlias{"use", "app", {}};
    // The bind call is identified by its start offset, which is that of its callee `app.get.bind`,
    // so the search text must match the snippet exactly.
    view.bound.bind_call_starts.insert(static_cast<std::uint32_t>(code.find("app.get.bind")));
  });
  EXPECT_EQ(declared(file), (Lines{"GET /x h (receiver unknown)", "GET /y h"}));
  // The single caveat belongs to `use(x)`; the noted `bind` call and the detached `get` add none.
  EXPECT_EQ(file.caveats, (Lines{"1: a routing method is called detached from its object, so "
                                 "what it declares cannot be read"}));
  EXPECT_EQ(file.detectors, (std::set<std::string>{"express"}));
}

}  // namespace
}  // namespace zelvane::obligations::ts
