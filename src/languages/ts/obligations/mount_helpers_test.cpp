/*
 * Pins the exact answers of the package tables and the mount helpers on short TypeScript snippets
 * and plain strings. A snippet is parsed into an `Expr`, and its node goes to the helper together
 * with the source text of the same tree; helpers that work on names, specifiers or paths are
 * called directly. The cases lean on edge input (spreads, over-long chains, bare scopes, empty or
 * slash-only prefixes), because there the helpers answer "none" or keep a slash that a reader of
 * the code might not expect.
 */
#include "languages/ts/obligations/mount_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languages/ts/obligations/packages.h"
#include "syntax/grammar.h"

namespace zelvane::obligations::ts {
namespace {

using syntax::node_kind;

// Owns the tree that its nodes and its source view point into, so an `Expr` has to be a named
// local that outlives every node taken from it.
struct Expr {
  syntax::SyntaxTree tree;
  explicit Expr(std::string code)
      : tree(syntax::parse_source(syntax::Grammar::TypeScript, std::move(code))) {}
  std::string_view source() const { return tree.source(); }
  // Goes from the root to its first statement and then to the expression inside it: for
  // `app.get(x);` that is the call. The snippet therefore has to begin with an expression
  // statement.
  TSNode node() const { return ts_node_named_child(ts_node_named_child(tree.root(), 0), 0); }
};

TEST(TsPackageTables, MembershipTests) {
  // Every table entry is a real name: an empty one would make every empty name match.
  for (auto list : {router_frameworks(), node_builtin_modules(), env_config_packages(),
                    cli_parser_packages()}) {
    for (std::string_view name : list)
      EXPECT_FALSE(name.empty());
  }
  // The empty name gets its own check, since an empty table entry or a careless prefix match would
  // let it through.
  EXPECT_FALSE(declares_no_routes(""));
  EXPECT_TRUE(declares_no_routes("vitest"));
  EXPECT_TRUE(declares_no_routes("@chakra-ui/react"));
  struct Case {
    const char* name;
    bool known;
    bool without_detector;
  };
  // Near misses must fail: a cut name (`apollo-serve`), another case (`Express`) or an added
  // suffix (`hono-x`). A scope counts with its slash, so `@adonisjs/` is known and the bare
  // `@elysiajs` is not. In these rows a package without a detector is also a known one.
  for (const Case& c : std::vector<Case>{
           {"apollo-server-express", true, true},
           {"@elysiajs/cors", true, true},
           {"@adonisjs/", true, true},
           {"@elysiajs", false, false},
           {"apollo-serve", false, false},
           {"@remix-run/node", true, false},
           {"express", true, false},
           {"commander", true, false},
           {"koa", true, false},
           {"dotenv-flow", true, true},
           {"config2", false, false},
           {"Express", false, false},
           {"hono-x", false, false},
           {"node:fs", false, false},
       }) {
    EXPECT_EQ(is_known_package(c.name), c.known) << c.name;
    EXPECT_EQ(package_without_detector(c.name), c.without_detector) << c.name;
  }
  // The table holds bare names, so the `node:` scheme has to be taken off before the lookup.
  EXPECT_FALSE(is_node_builtin("node:fs"));
  EXPECT_TRUE(is_node_builtin("fs"));
}

TEST(TsMountHelpers, MethodsAndChains) {
  // Aliases map to the full method name, and `common` is judged on the result: `del` gives a
  // common DELETE, `opts` an OPTIONS that is not common.
  EXPECT_EQ(http_method_of("del"), (HttpMethod{"DELETE", true}));
  EXPECT_EQ(http_method_of("opts"), (HttpMethod{"OPTIONS", false}));
  EXPECT_EQ(http_method_of("m-search"), (HttpMethod{"M-SEARCH", false}));
  EXPECT_FALSE(http_method_of("GET"));
  EXPECT_FALSE(http_method_of("route"));

  // The node is the outermost call, `.post(b)`, so the search walks inwards through `.get(a)` to
  // reach `route(path)`.
  Expr chain("router.route(path).get(a).post(b);");
  std::optional<TSNode> path = ts_find_route_chain(chain.node(), chain.source());
  ASSERT_TRUE(path);
  EXPECT_EQ(syntax::node_text(*path, chain.source()), "path");
  // Three ways to fail: two arguments to `route`, a link that is not an HTTP method, and a chain
  // with no `route` at its start.
  for (const char* code : {"r.route(a, b).get(h);", "r.route(p).use(h);", "r.get(h);"}) {
    Expr e(code);
    EXPECT_FALSE(ts_find_route_chain(e.node(), e.source())) << code;
  }
  Expr methods("app.get(x).post(y);");
  EXPECT_EQ(method_chain_root(methods.node(), methods.source()), "app");
  // `app` does stand at the start, but `use` is not an HTTP method, so the walk stops there and
  // gives none.
  Expr used("app.use(x).get(y);");
  EXPECT_EQ(method_chain_root(used.node(), used.source()), std::nullopt);
  // 300 links exceed the limit of 256 calls, so the answer is none although the chain is otherwise
  // well formed.
  std::string deep = "app";
  for (int i = 0; i < 300; ++i)
    deep += ".get(x)";
  Expr too_deep(deep + ";");
  EXPECT_EQ(method_chain_root(too_deep.node(), too_deep.source()), std::nullopt);
  std::string deep_route = "r.route(p)";
  for (int i = 0; i < 300; ++i)
    deep_route += ".get(x)";
  Expr too_deep_route(deep_route + ";");
  EXPECT_FALSE(ts_find_route_chain(too_deep_route.node(), too_deep_route.source()));
}

TEST(TsMountHelpers, TrailingArguments) {
  struct Case {
    const char* code;
    bool handler_expression;
    bool may_hold_handler;
    bool is_static;
    bool plain_options;
  };
  // The four answers are independent. A bare identifier may hold a handler without being written
  // as one; an array of literals is static and still may hold one; a regular expression is
  // neither. An object is judged by its `handler` property alone, so `{ schema: s }` is static
  // despite the name in it. With one argument both "every argument after the first" checks hold
  // trivially.
  for (const Case& c : std::vector<Case>{
           {"app.get('/x', handler);", false, true, false, false},
           {"app.get('/x', (req, res) => res.end());", true, true, false, false},
           {"app.get('/x', ctrl.list);", true, true, false, false},
           {"app.get('/x', wrap(fn));", true, true, false, false},
           {"app.get('/x', { handler: f });", false, true, false, false},
           {"app.get('/x', { schema: s });", false, false, true, true},
           {"app.get('/x', 'text');", false, false, true, false},
           {"app.get('/x', ...hs);", false, true, false, false},
           {"app.get('title');", false, false, true, true},
           {"app.set('x', [1, 'a']);", false, true, true, false},
           {"app.set('x', [1, ...a]);", false, true, false, false},
           {"app.set('x', /re/);", false, false, false, false},
       }) {
    Expr e(c.code);
    EXPECT_EQ(last_argument_is_handler_expression(e.node()), c.handler_expression) << c.code;
    EXPECT_EQ(last_argument_may_hold_handler(e.node(), e.source()), c.may_hold_handler) << c.code;
    EXPECT_EQ(trailing_arguments_are_static(e.node(), e.source()), c.is_static) << c.code;
    EXPECT_EQ(trailing_arguments_are_plain_options(e.node(), e.source()), c.plain_options)
        << c.code;
  }
  Expr named("app.use(ctrl.list);");
  EXPECT_EQ(last_argument_name(named.node(), named.source()), "list");
  // The left operand alone decides; what `v` holds plays no part.
  Expr bin("'/api' + v;");
  EXPECT_TRUE(starts_like_route_path(bin.node(), bin.source()));
  Expr other("'api' + v;");
  EXPECT_FALSE(starts_like_route_path(other.node(), other.source()));
}

TEST(TsMountHelpers, LocalModulesNamedAfterAFramework) {
  // The last segment is compared without its extension, and `index` gives way to the folder above
  // it: `./vendor/koa/index.js` gives `koa`, while `./index` has no folder name left.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"./lib/express", "express"},
      {"../fastify", "fastify"},
      {"./vendor/koa/index.js", "koa"},
      {"../@koa/router", std::nullopt},  // a scope segment alone names nothing
      {"./hono.ts", "hono"},
      {"./express-app", std::nullopt},
      {"express", std::nullopt},  // a package, not a local module
      {"../../", std::nullopt},
      {"./index", std::nullopt},
      {"/abs/express", std::nullopt},
  };
  for (const auto& [specifier, want] : cases)
    EXPECT_EQ(framework_of_local_module(specifier), want) << specifier;
  EXPECT_EQ(package_of_module("./lib/express"), "express");
  // Other local modules collapse to ".", which tells them from installed packages.
  EXPECT_EQ(package_of_module("./routes/users"), ".");
  EXPECT_EQ(router_origin_of_package("../fastify").kind, RouterOrigin::Kind::Framework);
}

TEST(TsMountHelpers, OriginsPrefixesAndJoins) {
  // The scheme is dropped before the package is stored. `fs` and `convict` can hand out strings at
  // run time, so their values may still be a mount path, while those of `some-lib` count as none.
  EXPECT_EQ(router_origin_of_package("node:fs"), (RouterOrigin{RouterOrigin::Kind::Package, "fs"}));
  EXPECT_FALSE(origin_yields_no_path(router_origin_of_package("node:fs")));
  EXPECT_FALSE(origin_yields_no_path(router_origin_of_package("convict")));
  EXPECT_TRUE(origin_yields_no_path(router_origin_of_package("some-lib")));
  EXPECT_EQ(router_origin_of_package("./routes").kind, RouterOrigin::Kind::Local);
  EXPECT_EQ(router_origin_of_package("express").kind, RouterOrigin::Kind::Framework);
  EXPECT_EQ(router_origin_of_package("lodash").kind, RouterOrigin::Kind::NoRoutes);

  EXPECT_EQ(literal_mount_prefix("/").kind, PrefixValues::Kind::NotPath);
  EXPECT_EQ(literal_mount_prefix("api").kind, PrefixValues::Kind::NotPath);
  EXPECT_EQ(literal_mount_prefix("/api"), (PrefixValues{PrefixValues::Kind::Paths, {"/api"}}));
  EXPECT_EQ(mount_prefix_caveat("/api"),
            "routes are mounted under a prefix \"/api\"; listed paths under it are relative");
  EXPECT_EQ(mount_prefix_caveat(std::nullopt),
            "routes are mounted under a prefix that is not a string literal; listed paths under "
            "it are relative");

  // Prefixes are applied from the front of the list outwards: `/api/` first gives `/api/users`,
  // then `/v1` gives `/v1/api/users`.
  EXPECT_EQ(mounted_full_path({"/users", {"/api/", "/v1"}}), "/v1/api/users");
  EXPECT_EQ(mounted_full_path({"/", {"v1"}}), "/v1");
  EXPECT_EQ(mounted_full_path({"/x", {}}), "/x");

  using S = TsMountStyle;
  // A deferred join leaves the path alone and appends the prefix to the list. It refuses a `*`
  // path and a prefix with a trailing slash.
  EXPECT_EQ(mount_join({"*", {}}, S::DeferredJoin, "/api"), std::nullopt);
  EXPECT_EQ(mount_join({"/u", {}}, S::DeferredJoin, "/api/"), std::nullopt);
  EXPECT_EQ(mount_join({"/u", {}}, S::DeferredJoin, "/api"), (MountedPath{"/u", {"/api"}}));
  // A trimmed join drops trailing slashes from the prefix, so `///` adds nothing, and a path of
  // `/` adds nothing to the prefix.
  EXPECT_EQ(mount_join({"/users", {}}, S::TrimmedJoin, "/api/"), (MountedPath{"/api/users", {}}));
  EXPECT_EQ(mount_join({"/users", {}}, S::TrimmedJoin, "///"), (MountedPath{"/users", {}}));
  EXPECT_EQ(mount_join({"/", {}}, S::TrimmedJoin, "/api/"), (MountedPath{"/api", {}}));
  EXPECT_EQ(mount_join({"*", {}}, S::TrimmedJoin, "/api"), std::nullopt);
  // A plain join only concatenates, so the double slash stays.
  EXPECT_EQ(mount_join({"/users", {}}, S::PlainJoin, "/api/"), (MountedPath{"/api//users", {}}));
  // A slash join supplies missing slashes on both sides. An empty path and `/` differ: the first
  // gives `/api/`, the second `/api`.
  EXPECT_EQ(mount_join({"users", {}}, S::SlashJoin, "api"), (MountedPath{"/api/users", {}}));
  EXPECT_EQ(mount_join({"/", {}}, S::SlashJoin, "api"), (MountedPath{"/api", {}}));
  EXPECT_EQ(mount_join({"", {}}, S::SlashJoin, "api"), (MountedPath{"/api/", {}}));
  // Even an empty prefix folds the deferred ones into the path: `/v` and `/u` become `/v/u`, and
  // the list ends up empty.
  EXPECT_EQ(mount_join({"/u", {"/v"}}, S::TrimmedJoin, ""), (MountedPath{"/v/u", {}}));
}

}  // namespace
}  // namespace zelvane::obligations::ts
