/*
 * Checks the full paths collected for routes on small hand-built router graphs. A test fills a
 * Mounts with routers and links, then asks paths for what a route on one router becomes, along
 * with the failed mounts and the cycle flag. The expected sets pair a path with true when it is
 * relative. The cases cover plain mounts, mounts that cannot be joined, the joining rules of
 * several server families, and the limits that end a walk.
 */
#include "languages/ts/obligations/mounts/route_prefixes.h"

#include <gtest/gtest.h>

#include <string>

namespace zelvane::obligations::ts {
namespace {

// A file's routers by number, each bound to the name "r<key>" once.
struct Mounts {
  RouteState state;

  BindingCountOf count_of() const {
    return [](std::string_view) -> std::uint32_t { return 1; };
  }
  void router(std::uint64_t key, ServerKind kind, bool is_router = true, PrefixState prefix = {}) {
    state.routers[key] = RouterEntry{key, std::move(prefix), is_router, kind};
  }
  void mount(std::uint64_t parent, std::uint64_t child,
             std::optional<std::vector<std::string>> prefixes, std::uint8_t style = kOwnKindStyle) {
    MountLink link;
    link.children = {ObjectSpan{child}};
    link.prefixes = std::move(prefixes);
    link.parent = ObjectSpan{parent};
    link.style = style;
    // Links are numbered from 0 in the order of the mount calls, and those numbers are what the
    // failed set holds.
    state.mount_links.push_back(std::move(link));
  }

  struct Result {
    std::set<RoutePath> out;
    std::set<std::size_t> failed;
    bool cycle = false;
  };
  Result paths(std::uint64_t key, std::string path) const {
    Result result;
    std::vector<std::uint64_t> stack;
    collect_route_prefixes(state, count_of(), key, PendingPath{std::move(path), {}}, stack,
                           result.out, result.failed, result.cycle);
    // Holds for walks that are cut off as well, since each router is popped on the early returns
    // too.
    EXPECT_TRUE(stack.empty());
    return result;
  }
};

using Paths = std::set<RoutePath>;

TEST(CollectRoutePrefixes, MountedRoutersGetEveryPrefixOfEveryMount) {
  Mounts m;
  m.router(1, ServerKind::Express, false);  // app = express()
  m.router(2, ServerKind::Express);         // r = express.Router()
  m.router(3, ServerKind::Express);         // never mounted
  m.mount(1, 2, std::vector<std::string>{"/b"});
  m.mount(1, 2, std::vector<std::string>{"/a", "/c/"});

  auto r = m.paths(2, "/x");
  // Both mounts contribute, and "/c/" joins "/x" with a single slash. The set sorts by text, so
  // the order of the mounts does not show.
  EXPECT_EQ(r.out, (Paths{{"/a/x", false}, {"/b/x", false}, {"/c/x", false}}));
  EXPECT_FALSE(r.cycle);
  EXPECT_EQ(m.paths(1, "/x").out, (Paths{{"/x", false}}));  // an application is absolute
  EXPECT_EQ(m.paths(3, "/x").out, (Paths{{"/x", true}}));   // a router mounted nowhere is not
  EXPECT_EQ(m.paths(9, "/x").out, (Paths{{"/x", true}}));   // no router the file created
}

TEST(CollectRoutePrefixes, MountsThatCannotBeJoinedLeaveThePathRelative) {
  Mounts m;
  m.router(1, ServerKind::Express, false);
  m.router(2, ServerKind::Express);
  m.router(3, ServerKind::Hono, false);
  m.router(4, ServerKind::Express);
  m.router(5, ServerKind::Express, true, PrefixState{PrefixState::Kind::Unreadable, ""});
  m.mount(1, 2, std::vector<std::string>{"/api"});
  m.mount(3, 4, std::vector<std::string>{"/api"});  // an express router on a hono application
  m.mount(1, 5, std::vector<std::string>{"/api"});

  auto star = m.paths(2, "*");
  EXPECT_EQ(star.out, (Paths{{"*", true}}));
  // "*" does not join under "/api", so the path stays as it was and mount 0 is reported as failed.
  EXPECT_EQ(star.failed, (std::set<std::size_t>{0}));
  // The parent is of another kind, so no join is tried and the path stays relative.
  EXPECT_EQ(m.paths(4, "/x").out, (Paths{{"/x", true}}));
  // An unreadable prefix of the router itself ends the walk before its mount is looked at.
  EXPECT_EQ(m.paths(5, "/x").out, (Paths{{"/x", true}}));

  Mounts unread;
  unread.router(1, ServerKind::Express, false);
  unread.router(2, ServerKind::Express);
  unread.mount(1, 2, std::nullopt);  // app.use("/v" + n, r)
  unread.mount(1, 2, std::vector<std::string>{"/ok"});
  EXPECT_EQ(unread.paths(2, "/x").out, (Paths{{"/ok/x", false}, {"/x", true}}));
}

TEST(CollectRoutePrefixes, EachFamilyJoinsItsOwnPrefixes) {
  Mounts koa;  // new Router({ prefix: "/v1" }) used by a koa application under /api
  koa.router(1, ServerKind::Koa, false);
  koa.router(2, ServerKind::Koa, true, PrefixState{PrefixState::Kind::Literal, "/v1"});
  koa.mount(1, 2, std::vector<std::string>{"/api"});
  // The router's own "/v1" goes on first, then the mount's "/api": "/x", "/v1/x", "/api/v1/x".
  EXPECT_EQ(koa.paths(2, "/x").out, (Paths{{"/api/v1/x", false}}));

  Mounts fastify;  // fastify.register(async (f) => { f.get("/x", h) }, { prefix: "/api" })
  fastify.router(1, ServerKind::Fastify, false);
  fastify.router(2, ServerKind::Fastify);
  fastify.mount(1, 2, std::vector<std::string>{"/api"}, 2);
  EXPECT_EQ(fastify.paths(2, "/x").out, (Paths{{"/api/x", false}}));

  Mounts hono;  // app.basePath("api") then app.route("/users", sub)
  hono.router(1, ServerKind::Hono, false);
  hono.router(2, ServerKind::Hono, true, PrefixState{PrefixState::Kind::Literal, "api"});
  hono.router(3, ServerKind::Hono);
  hono.mount(1, 2, std::vector<std::string>{""}, 3);
  hono.mount(2, 3, std::vector<std::string>{"/users"}, 3);
  // The climb meets "/users", then router 2's own "api", then the empty prefix. The result gains a
  // leading slash and has no trailing one for the route "/".
  EXPECT_EQ(hono.paths(3, "/").out, (Paths{{"/api/users", false}}));
}

TEST(CollectRoutePrefixes, CyclesLongChainsAndMultiplyingMountsStop) {
  Mounts cyclic;  // a.use("/p", b); b.use("/q", a)
  cyclic.router(1, ServerKind::Express);
  cyclic.router(2, ServerKind::Express);
  cyclic.mount(1, 2, std::vector<std::string>{"/p"});
  cyclic.mount(2, 1, std::vector<std::string>{"/q"});
  auto r = cyclic.paths(2, "/x");
  // The walk goes from 2 to 1 and back to 2, which is still on the stack. That was the sole
  // branch, so no path is added.
  EXPECT_TRUE(r.cycle);
  EXPECT_TRUE(r.out.empty());

  auto chain = [](std::uint64_t length, std::size_t prefixes_per_mount) {
    Mounts m;
    std::vector<std::string> prefixes;
    for (std::size_t i = 0; i < prefixes_per_mount; ++i) {
      prefixes.push_back("/p" + std::to_string(i));
    }
    for (std::uint64_t key = 1; key <= length; ++key) {
      // The last router is the application, so a chain followed to its end gives an absolute path.
      m.router(key, ServerKind::Express, key != length);
      if (key < length) m.mount(key + 1, key, prefixes);
    }
    return m;
  };
  auto short_chain = chain(60, 1).paths(1, "/x");
  EXPECT_FALSE(short_chain.cycle);
  ASSERT_EQ(short_chain.out.size(), 1u);
  EXPECT_FALSE(short_chain.out.begin()->second);
  // With 65 routers on the stack the 66th is refused, so 70 are too many while the 60 above fit.
  EXPECT_TRUE(chain(70, 1).paths(1, "/x").cycle);
  // Two prefixes on each of 40 mounts would be 2^39 paths: the walk gives up instead.
  EXPECT_TRUE(chain(40, 2).paths(1, "/x").cycle);
}

}  // namespace
}  // namespace zelvane::obligations::ts
