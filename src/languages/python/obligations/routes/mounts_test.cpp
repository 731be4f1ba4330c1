/*
 * Builds small mount tables by hand and checks which URL prefixes come out of them, and how those
 * prefixes join with a route path. The resolution tests enter objects under a key, attach mounts
 * to that key with `add_mount`, then resolve the key through one shared helper. A result is read
 * in three parts: `direct` for prefixes known in full, `relative` for prefixes whose upper part
 * could not be known, and `notes` for the reason. Mounts have to be in the table before the key is
 * resolved.
 */
#include "languages/python/obligations/routes/mounts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelvane::obligations::python {
namespace {

using Prefixes = std::vector<std::optional<std::string>>;

// An object that needs no mount: `must_be_mounted` keeps its default of false, so it ends a chain
// of mounts and is served without a prefix.
MountedObject app(std::string display = "app") {
  return MountedObject{.display = std::move(display), .framework = "flask", .line = 1};
}

// An object that is expected to hang below another one. Without `own` the prefix kind stays
// `Absent`, which is distinct from a literal prefix with empty text.
MountedObject mounted(std::string display, std::string framework,
                      std::optional<std::string> own = std::nullopt) {
  MountedObject object{.display = std::move(display),
                       .framework = std::move(framework),
                       .line = 2,
                       .must_be_mounted = true};
  if (own) {
    object.prefix_kind = PrefixKind::Literal;
    object.prefix_text = *own;
    object.prefix_keyword = "prefix";
  }
  return object;
}

// A mount on `parent`, which is the key of another table entry and not its display text. A missing
// prefix stays `Absent`, so the object's own prefix can still apply.
Mount on(std::string parent, MountStyle style, std::optional<std::string> prefix,
         std::uint32_t line = 3) {
  Mount mount{.parent = std::move(parent), .line = line, .style = style};
  if (prefix) {
    mount.prefix_kind = PrefixKind::Literal;
    mount.prefix_text = *prefix;
    mount.prefix_keyword = "prefix";
  }
  return mount;
}

PrefixResolution resolve(MountTable& table, const std::string& key) {
  std::vector<std::string> visiting;
  PrefixResolution resolution = resolve_mount_prefixes(table, key, visiting);
  // The resolver uses `visiting` as its trail of keys in progress. A key left behind would make a
  // later resolution with the same vector look like a cycle.
  EXPECT_TRUE(visiting.empty());
  return resolution;
}

std::vector<std::string> note_texts(const PrefixResolution& resolution) {
  std::vector<std::string> texts;
  for (const MountNote& note : resolution.notes)
    texts.push_back(note.text);
  return texts;
}

TEST(PythonMountResolution, AppsAndUnknownKeysServeWithoutPrefix) {
  MountTable table;
  table.objects["app"] = app();
  // The expected list has one absent entry, which is not the same as an empty list: the object is
  // served once, with nothing in front of its paths.
  EXPECT_EQ(resolve(table, "app").direct, Prefixes{std::nullopt});
  EXPECT_TRUE(resolve(table, "app").notes.empty());
  EXPECT_EQ(resolve(table, "nowhere").direct, Prefixes{std::nullopt});
  // An unknown key gets an answer but no memo entry, so an object entered under that key later is
  // not hidden by the earlier answer.
  EXPECT_FALSE(table.memo.contains("nowhere"));
}

// Each style joins the parent's prefix, the mount's and the object's own as its framework does.
TEST(PythonMountResolution, JoinsPrefixesByMountStyle) {
  // One mount is added for each entry of `mounts`, all on the same app. An empty `direct` means
  // the mount was refused, and `notes` then holds the reason.
  struct Case {
    std::string framework;
    std::optional<std::string> own;
    MountStyle style;
    std::vector<std::optional<std::string>> mounts;
    Prefixes direct;
    std::vector<std::string> notes;
  };
  const std::string rel = "; listed paths under it are relative";
  // A Flask mount prefix replaces the blueprint's own, so "/v1" mounted at "/x" gives "/x", while
  // a FastAPI router appends its own: "/api" and "/users" give "/api/users". A trailing slash is
  // refused for the router but stripped for Starlette and aiohttp, as "/sub/" to "/sub". A lone
  // "/" is refused by aiohttp, and a prefix without a leading slash by Starlette.
  const std::vector<Case> cases = {
      {"flask", std::nullopt, MountStyle::Blueprint, {"/api"}, {"/api"}, {}},
      {"flask", std::nullopt, MountStyle::Blueprint, {"/a", "/b"}, {"/a", "/b"}, {}},
      {"flask", "/v1", MountStyle::Blueprint, {std::nullopt}, {"/v1"}, {}},
      {"flask", "/v1", MountStyle::Blueprint, {"/x"}, {"/x"}, {}},
      {"fastapi", "/users", MountStyle::Router, {"/api"}, {"/api/users"}, {}},
      {"fastapi",
       "/users",
       MountStyle::Router,
       {"/api/"},
       {},
       {"r is mounted under prefix \"/api/\", which fastapi refuses" + rel}},
      {"aiohttp",
       std::nullopt,
       MountStyle::Subapp,
       {"/"},
       {},
       {"r is mounted under prefix \"/\", which aiohttp refuses" + rel}},
      {"aiohttp", std::nullopt, MountStyle::Subapp, {"/sub/"}, {"/sub"}, {}},
      {"starlette", std::nullopt, MountStyle::Starlette, {"/api/"}, {"/api"}, {}},
      {"starlette",
       std::nullopt,
       MountStyle::Starlette,
       {"api"},
       {},
       {"r is mounted under prefix \"api\", which starlette refuses" + rel}},
      {"aiohttp", std::nullopt, MountStyle::Inherit, {std::nullopt}, {std::nullopt}, {}},
  };
  for (const Case& c : cases) {
    // A fresh table per case is needed because the key "r" is reused and the table carries mounts
    // and memoized results.
    MountTable table;
    table.objects["app"] = app();
    table.objects["r"] = mounted("r", c.framework, c.own);
    for (const auto& prefix : c.mounts)
      add_mount(table, "r", on("app", c.style, prefix));
    PrefixResolution resolution = resolve(table, "r");
    EXPECT_EQ(resolution.direct, c.direct) << c.framework;
    EXPECT_EQ(note_texts(resolution), c.notes) << c.framework;
  }
}

TEST(PythonMountResolution, UnknowablePrefixesBecomeRelativeWithANote) {
  MountTable table;
  table.objects["app"] = app();
  table.objects["bp"] = mounted("bp", "flask");
  // The prefix text here is source text, an expression and not a URL. It may appear in the note
  // but must not be joined into a path.
  add_mount(table, "bp",
            Mount{.prefix_keyword = "url_prefix",
                  .prefix_kind = PrefixKind::NotLiteral,
                  .prefix_text = "PREFIX",
                  .parent = "app",
                  .line = 7,
                  .style = MountStyle::Blueprint});
  PrefixResolution resolution = resolve(table, "bp");
  EXPECT_TRUE(resolution.direct.empty());
  EXPECT_EQ(resolution.relative, Prefixes{std::nullopt});
  EXPECT_EQ(note_texts(resolution),
            std::vector<std::string>{"bp is mounted under a prefix that is not a literal "
                                     "(url_prefix=PREFIX); listed paths under it are relative"});

  // Unmounted, built elsewhere, assigned twice.
  table.objects["lone"] = mounted("lone", "flask", "/v1");
  EXPECT_EQ(resolve(table, "lone").relative, Prefixes{"/v1"});
  EXPECT_EQ(note_texts(resolve(table, "lone")),
            std::vector<std::string>{
                "lone (prefix \"/v1\") is not mounted in this file; listed paths under it are "
                "relative"});
  std::string placeholder = define_mount_object(table, "admin.bp", 4);
  EXPECT_EQ(placeholder, "?admin.bp");
  EXPECT_EQ(note_texts(resolve(table, placeholder)),
            std::vector<std::string>{"admin.bp is not built in this file and may be mounted under "
                                     "a prefix; listed paths under it are relative"});
  // A second assignment alone does not make the prefix unknown. With two constructions the name
  // could stand for either object, so the result turns relative.
  MountedObject twice = app("twice");
  twice.assignments = 2;
  table.objects["twice"] = twice;
  EXPECT_EQ(resolve(table, "twice").direct, Prefixes{std::nullopt});
  twice.constructions = 2;
  // The changed object goes under a new key, which keeps it apart from any result the memo holds
  // for "twice".
  table.objects["twice2"] = twice;
  EXPECT_EQ(resolve(table, "twice2").relative, Prefixes{std::nullopt});
}

TEST(PythonMountResolution, CyclesAndDeepNestingAreCut) {
  MountTable table;
  table.objects["a"] = mounted("a", "flask");
  table.objects["b"] = mounted("b", "flask");
  add_mount(table, "a", on("b", MountStyle::Blueprint, "/a"));
  add_mount(table, "b", on("a", MountStyle::Blueprint, "/b"));
  PrefixResolution cycle = resolve(table, "a");
  // Resolving "a" goes up to "b" and back to "a", where it is cut with an unknown prefix. On the
  // way down "/b" and then "/a" are joined, so the part that was read survives as "/b/a" in
  // `relative`.
  EXPECT_EQ(cycle.relative, Prefixes{"/b/a"});
  EXPECT_EQ(note_texts(cycle),
            std::vector<std::string>{
                "the mounts of a form a cycle or nest too deeply; listed paths under it are "
                "relative"});

  // A chain of 16 mounts above an app is followed; one more is cut.
  for (int depth : {15, 16}) {
    MountTable chain;
    chain.objects["n0"] = app("n0");
    // Depth 15 links n0 to n15, sixteen objects with fifteen mounts, and resolves to one direct
    // prefix. Depth 16 adds a seventeenth object, and the result has no direct prefix and a single
    // note.
    for (int level = 1; level <= depth; ++level) {
      std::string key = "n" + std::to_string(level);
      chain.objects[key] = mounted(key, "fastapi");
      add_mount(chain, key, on("n" + std::to_string(level - 1), MountStyle::Router, "/x"));
    }
    PrefixResolution top = resolve(chain, "n" + std::to_string(depth));
    if (depth == 15) {
      EXPECT_EQ(top.direct.size(), 1u);
      EXPECT_TRUE(top.notes.empty());
    } else {
      EXPECT_TRUE(top.direct.empty());
      EXPECT_EQ(top.notes.size(), 1u);
    }
  }
}

TEST(PythonMountResolution, ListsAreCapped) {
  MountTable table;
  table.objects["app"] = app();
  table.objects["bp"] = mounted("bp", "flask");
  // The prefixes "/p0" to "/p69" all differ, so the count of 64 comes from the cap and not from
  // merging duplicates.
  for (int index = 0; index < 70; ++index)
    add_mount(table, "bp", on("app", MountStyle::Blueprint, "/p" + std::to_string(index)));
  EXPECT_EQ(table.mounts["bp"].size(), 64u);
  EXPECT_EQ(resolve(table, "bp").direct.size(), 64u);
}

// Flask merges the slashes where prefix and path meet, while FastAPI concatenates as written, so
// "/api" and "users" become "/apiusers". An absent prefix leaves the path untouched, even without
// a leading slash.
TEST(PythonMountResolution, JoinsRoutePathsByFramework) {
  EXPECT_EQ(join_route_prefix("flask", "/api/", "/users"), "/api/users");
  EXPECT_EQ(join_route_prefix("flask", "/api", ""), "/api");
  EXPECT_EQ(join_route_prefix("fastapi", "/api", "/users"), "/api/users");
  EXPECT_EQ(join_route_prefix("fastapi", "/api", "users"), "/apiusers");
  EXPECT_EQ(join_route_prefix("flask", std::nullopt, "users"), "users");
}

}  // namespace
}  // namespace zelvane::obligations::python
