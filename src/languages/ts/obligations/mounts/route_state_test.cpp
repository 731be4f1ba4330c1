/*
 * Checks how references resolve to routers and when a mount counts as resolved, on states built by
 * hand without parsing any source. Each test fills a `Fixture` with routers, aliases, scopes and
 * binding counts, then compares the resolved key with the expected one. Router keys are small
 * made-up numbers, since resolution only compares keys and never unpacks them.
 */
#include "languages/ts/obligations/mounts/route_state.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace zelvane::obligations::ts {
namespace {

// Holds a state together with the binding counts that resolution asks for. The two are kept
// separately, so a test can make a name bound more often than its aliases show.
struct Fixture {
  RouteState state;
  // The transparent comparator lets `find` take a `string_view` without building a string.
  std::map<std::string, std::uint32_t, std::less<>> counts;

  // The returned function reads `counts` through `this`, so it sees later changes and must not
  // outlive the fixture.
  BindingCountOf count_of() const {
    return [this](std::string_view name) -> std::uint32_t {
      const auto found = counts.find(name);
      return found == counts.end() ? 0 : found->second;
    };
  }
  void router(std::uint64_t key, ServerKind kind, bool is_router = true) {
    state.routers[key] = RouterEntry{key, {}, is_router, kind};
  }
  void alias(std::string name, ObjectRef target) {
    // `name` is copied here rather than moved because the next line still needs it as the key to
    // count.
    state.aliases.push_back({name, std::move(target)});
    ++counts[name];
  }
  std::optional<std::uint64_t> resolve(const ObjectRef& ref) const {
    return resolve_router(state, count_of(), ref);
  }
};

ObjectRef named(std::string name, std::uint32_t position = 0) {
  return ObjectName{std::move(name), position};
}

TEST(ResolveRouter, SpansNamesAndAliasesReachTheRouterTheyStandFor) {
  Fixture f;
  f.router(7, ServerKind::Express);
  f.alias("app", ObjectSpan{7});
  f.alias("api", named("app"));
  f.alias("gone", ObjectSpan{8});

  EXPECT_EQ(f.resolve(ObjectSpan{7}), 7u);
  EXPECT_EQ(f.resolve(named("app")), 7u);
  EXPECT_EQ(f.resolve(named("api")), 7u);
  EXPECT_EQ(f.resolve(ObjectSpan{8}), std::nullopt);  // not a router the file created
  EXPECT_EQ(f.resolve(named("gone")), std::nullopt);
  EXPECT_EQ(f.resolve(named("missing")), std::nullopt);
  EXPECT_EQ(f.resolve(UnknownObject{}), std::nullopt);
  EXPECT_EQ(f.resolve(NotAnObject{}), std::nullopt);
}

TEST(ResolveRouter, NamesBoundTwiceOrAliasedTwiceAreUnknown) {
  Fixture f;
  f.router(1, ServerKind::Express);
  f.router(2, ServerKind::Express);
  // `let r` in two functions: no scope holds the use, so the name stands for nothing.
  f.alias("r", ObjectSpan{1});
  // The `alias` call had counted one binding; raising it to two makes resolution stop before it
  // looks at the alias.
  f.counts["r"] = 2;
  EXPECT_EQ(f.resolve(named("r")), std::nullopt);
  // Bound once but given two aliases (`x = a; x = b`).
  f.state.aliases.push_back({"x", ObjectSpan{1}});
  // Pushed straight into the state to leave the count alone: one binding passes the count check,
  // and the two aliases then make the name ambiguous.
  f.state.aliases.push_back({"x", ObjectSpan{2}});
  f.counts["x"] = 1;
  EXPECT_EQ(f.resolve(named("x")), std::nullopt);
}

TEST(ResolveRouter, TheInnermostRouterScopeHoldingTheUseWins) {
  Fixture f;
  f.router(10, ServerKind::Fastify);
  f.router(20, ServerKind::Fastify);
  // Two plugin functions, the second nested in the first, both naming their instance `f`.
  f.state.router_scopes.push_back({"f", 10, 100, 500});
  f.state.router_scopes.push_back({"f", 20, 200, 300});
  f.counts["f"] = 2;

  EXPECT_EQ(f.resolve(named("f", 150)), 10u);
  // Position 250 lies in both scopes, 400 and 100 bytes wide, and the narrower one gives 20.
  EXPECT_EQ(f.resolve(named("f", 250)), 20u);
  EXPECT_EQ(f.resolve(named("f", 300)), 10u);  // the end is outside the range
  // No scope holds 600, so the two bindings alone rule the name out.
  EXPECT_EQ(f.resolve(named("f", 600)), std::nullopt);
  // A third binding of `f` elsewhere makes every use ambiguous, even inside a scope.
  f.counts["f"] = 3;
  EXPECT_EQ(f.resolve(named("f", 250)), std::nullopt);
}

TEST(ResolveRouter, AliasCyclesAndOverlongChainsEndWithoutARouter) {
  Fixture f;
  f.router(1, ServerKind::Koa);
  f.alias("a", named("b"));
  f.alias("b", named("a"));
  // `a` and `b` lead to each other until the depth passes 256.
  EXPECT_EQ(f.resolve(named("a")), std::nullopt);

  // a0 -> a1 -> ... -> aN -> the router: followed up to the depth bound, not beyond.
  auto chain = [&](int length) {
    // Alias number i is looked up at depth i. With length 200 the span is reached at depth 201,
    // within the bound of 256; with length 300 the lookup gives up at depth 257. The length is
    // part of each name so that the two chains in one fixture stay apart.
    for (int i = 0; i < length; ++i) {
      f.alias("c" + std::to_string(length) + "_" + std::to_string(i),
              named("c" + std::to_string(length) + "_" + std::to_string(i + 1)));
    }
    f.alias("c" + std::to_string(length) + "_" + std::to_string(length), ObjectSpan{1});
    return named("c" + std::to_string(length) + "_0");
  };
  EXPECT_EQ(f.resolve(chain(200)), 1u);
  EXPECT_EQ(f.resolve(chain(300)), std::nullopt);
}

TEST(MountLinkResolved, NeedsParentAndEveryChildRoutersOfOneKindAndReadPrefixes) {
  Fixture f;
  f.router(1, ServerKind::Express, false);
  f.router(2, ServerKind::Express);
  f.router(3, ServerKind::Hono);
  // The `NotAnObject` child is skipped, so the mount rests on router 2 alone. Router 1 is an
  // application, which serves as a parent just as well because only the kinds are compared.
  const MountLink good{{ObjectSpan{2}, NotAnObject{}},
                       std::vector<std::string>{"/api"},
                       4,
                       std::nullopt,
                       ObjectSpan{1}};
  EXPECT_TRUE(mount_link_resolved(f.state, f.count_of(), good));

  struct Case {
    const char* what;
    MountLink link;
  };
  // Each case spoils one condition of the mount above. The name `cors` has neither a binding nor
  // an alias, so it resolves to nothing.
  const Case cases[] = {
      {"child of another kind",
       {{ObjectSpan{2}, ObjectSpan{3}}, std::vector<std::string>{"/api"}, 4, {}, ObjectSpan{1}}},
      {"child that is no router",
       {{ObjectSpan{2}, named("cors")}, std::vector<std::string>{"/api"}, 4, {}, ObjectSpan{1}}},
      {"only non-objects mounted",
       {{NotAnObject{}}, std::vector<std::string>{"/api"}, 4, {}, ObjectSpan{1}}},
      {"prefix not read", {{ObjectSpan{2}}, std::nullopt, 4, {}, ObjectSpan{1}}},
      {"parent unknown", {{ObjectSpan{2}}, std::vector<std::string>{""}, 4, {}, UnknownObject{}}},
      {"incomplete", {{ObjectSpan{2}}, std::vector<std::string>{""}, 4, {}, ObjectSpan{1}, true}},
  };
  for (const Case& c : cases) {
    // The label in `what` tells which case failed.
    EXPECT_FALSE(mount_link_resolved(f.state, f.count_of(), c.link)) << c.what;
  }
}

}  // namespace
}  // namespace zelvane::obligations::ts
