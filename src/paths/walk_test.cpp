/*
 * Checks folder walks against small trees built in a scratch folder, comparing the exact sequence
 * of entries with one written out by hand. The fixture points the environment at that scratch
 * folder; a test writes files and ignore rules under root(), picks a WalkBuilder, and drains a
 * Walker directly or through walk(), walk_files() or steps_of(). The last keeps failures and
 * thrown errors as text, so a walk on several threads can be compared step by step with one on a
 * single thread. The closing tests call the site rules directly, without a walk.
 */
#include "paths/walk.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "paths/repo_root.h"
#include "paths/walk_sites.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::paths {
namespace {

namespace fs = std::filesystem;
using testing::write_file;
using Names = std::vector<std::string>;

// Walk tests must not see the machine's own global ignore file.
class Walk : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", scratch_.path() / "home");
    env_.unset("XDG_CONFIG_HOME");
  }

  fs::path root() const { return scratch_.path() / "repo"; }

  // The relative paths a walk yields, the root left out; folders end in `/`.
  static Names walk(WalkBuilder builder) {
    Names seen;
    Walker walker(std::move(builder));
    while (std::optional<WalkItem> item = walker.next()) {
      // The streamed text is evaluated only when the expectation fails, which is what makes
      // reading `error` here valid: on the usual path the optional is empty.
      EXPECT_FALSE(item->error.has_value()) << item->error->render();
      if (item->entry.depth == 0) continue;
      seen.push_back(item->entry.relative + (item->entry.is_folder() ? "/" : ""));
    }
    return seen;
  }

  testing::ScratchDir scratch_;
  testing::EnvGuard env_;
};

// Each entry's path is its folder's path joined with its name, as `/` joins them, whether the
// root was given with a trailing separator, relative or with "." and ".." in it.
TEST_F(Walk, EntryPathsJoinTheFolderAndTheName) {
  write_file(root() / "a/b/c.txt");
  write_file(root() / "top.txt");
  fs::create_directories(root() / "d");
  for (const fs::path& start : {root(), root() / "", root() / "a/..", root() / ".",
                                fs::relative(root(), fs::current_path())}) {
    SCOPED_TRACE(start.string());
    Walker walker(repo_walk_default(start));
    std::size_t entries = 0;
    while (std::optional<WalkItem> item = walker.next()) {
      if (item->entry.depth == 0) continue;
      ++entries;
      const fs::path want = start / item->entry.relative;
      EXPECT_EQ(item->entry.path, want);
      // Path equality compares element by element and takes `a//b` and `a/b` as equal, so the
      // native strings are compared as well to catch a doubled separator.
      EXPECT_EQ(item->entry.path.native(), want.native());
    }
    EXPECT_EQ(entries, 5u);
  }
}

TEST_F(Walk, HonoursNestedGitignoreFilesAndSortsByName) {
  fs::create_directories(root() / ".git");
  write_file(root() / ".gitignore", "*.log\n/build/\ncache/\n!keep.log\ndocs/**/*.tmp\n");
  for (const char* file :
       {"b.txt", "a.txt", "C.txt", "app.log", "keep.log", "build/x", "sub/build/y", "cache",
        "sub/cache/z", "docs/a/b/c.tmp", "docs/c.tmp", "docs/readme.md", ".hidden/file", ".env",
        "sub/app.log", "sub/n.txt", "sub/deeper/n.txt", "sub/deeper/m.md"}) {
    write_file(root() / file);
  }
  // Rules of a nearer file win: `sub/app.log` returns although the root drops `*.log`, and `*.txt`
  // reaches down to `sub/deeper/n.txt` without touching `a.txt` above.
  write_file(root() / "sub/.gitignore", "!app.log\n*.txt\n");

  EXPECT_EQ(walk(repo_walk_default(root())),
            (Names{"C.txt", "a.txt", "b.txt", "cache", "docs/", "docs/a/", "docs/a/b/",
                   "docs/readme.md", "keep.log", "sub/", "sub/app.log", "sub/build/", "sub/build/y",
                   "sub/deeper/", "sub/deeper/m.md"}));
}

TEST_F(Walk, HonoursIgnoreFilesExcludeAndTheGlobalIgnoreFile) {
  write_file(root() / ".git/info/exclude", "excluded\n");
  write_file(scratch_.path() / "home/.config/git/ignore", "*.swp\n");
  // Set against the `!private/` below, this shows that `.ignore` outranks `.gitignore` in the same
  // folder: `private/p` stays out. The names `excluded` and `a.swp` fall to the exclude file and
  // the global file.
  write_file(root() / ".ignore", "private/\n");
  write_file(root() / ".gitignore", "!private/\n");
  for (const char* file : {"excluded", "a.swp", "private/p", "kept"})
    write_file(root() / file);
  EXPECT_EQ(walk(repo_walk_default(root())), (Names{"kept"}));
}

TEST_F(Walk, GitignoreAppliesOnlyInsideAGitRepositoryUnlessAskedOtherwise) {
  write_file(root() / ".gitignore", "*.txt\n");
  write_file(root() / "a.txt");
  write_file(root() / "b.md");
  EXPECT_EQ(walk(repo_walk_default(root())), (Names{"a.txt", "b.md"}));
  WalkBuilder anywhere = repo_walk_default(root());
  anywhere.require_git = false;
  EXPECT_EQ(walk(anywhere), (Names{"b.md"}));
  // `.ignore` files apply everywhere.
  write_file(root() / ".ignore", "b.md\n");
  EXPECT_EQ(walk(repo_walk_default(root())), (Names{"a.txt"}));
}

TEST_F(Walk, RulesAboveTheWalkRootApply) {
  fs::create_directories(root() / ".git");
  write_file(root() / ".gitignore", "dist/\n");
  write_file(root() / "app/x.js");
  write_file(root() / "app/dist/y.js");
  write_file(root() / "app/web/dist/z.js");
  write_file(root() / "app/web/w.js");
  EXPECT_EQ(walk(repo_walk_default(root() / "app")), (Names{"web/", "web/w.js", "x.js"}));

  // A negation in a nearer file wins, whether above the walk root or inside it.
  write_file(root() / "app/.gitignore", "!dist/\n");
  EXPECT_EQ(walk(repo_walk_default(root() / "app/web")), (Names{"dist/", "dist/z.js", "w.js"}));
  fs::remove(root() / "app/.gitignore");
  write_file(root() / "app/web/.gitignore", "!dist/\n");
  EXPECT_EQ(walk(repo_walk_default(root() / "app/web")), (Names{"dist/", "dist/z.js", "w.js"}));
}

TEST_F(Walk, FindRepoRootGathersTheRulesBetweenGitRootAndStart) {
  fs::create_directories(root() / ".git");
  fs::create_directories(root() / "a/b/c");
  // Rules count here when they stand above the start, up to the git root. The first start has no
  // part of the repository above it, the second has no ignore files above it yet.
  EXPECT_FALSE(find_repo_root(root()).has_value()) << "the git root itself has no context";
  EXPECT_FALSE(find_repo_root(root() / "a/b").has_value()) << "no rules above";
  EXPECT_FALSE(find_repo_root(root() / "missing").has_value());

  write_file(root() / ".gitignore", "x\n");
  write_file(root() / "a/.gitignore", "y\n");
  write_file(root() / "a/b/.gitignore", "never read for a walk from a/b\n");
  const std::optional<GitContext> context = find_repo_root(root() / "a/b");
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->start, root() / "a/b");
  EXPECT_EQ(context->canonical_start, fs::canonical(root() / "a/b"));
  // Ordered from the git root inwards, and without `a/b`, whose own file belongs to the walk
  // itself. The folders are canonical, so the expected values are resolved too.
  ASSERT_EQ(context->matchers.size(), 2u);
  EXPECT_EQ(context->matchers[0].folder(), fs::canonical(root()));
  EXPECT_EQ(context->matchers[1].folder(), fs::canonical(root() / "a"));

  // The entry is `a/b/c/x`, given relative to the start as `c/x`; the root rule `x` matches it.
  // `c/z` matches neither `x` nor `y`, and the start itself, with its empty relative path, is let
  // through.
  WalkEntry entry{root() / "a/b/c/x", "c/x", 2, EntryType::File};
  EXPECT_FALSE(gitignore_allows(*context, entry));
  entry.relative = "c/z";
  EXPECT_TRUE(gitignore_allows(*context, entry));
  EXPECT_TRUE(gitignore_allows(*context, WalkEntry{root() / "a/b", "", 0, EntryType::Folder}));
}

TEST_F(Walk, SkipsGeneratedCratesAndTheWholeAppFolder) {
  write_file(root() / "zelvane.json", "{}");  // the root is never skipped
  write_file(root() / "src/main.py");
  write_file(root() / "units/calc/zelvane.json", "{}");
  write_file(root() / "units/calc/src/lib.rs");
  write_file(root() / "rust/app-cases/zelvane.json", "{}");
  write_file(root() / "rust/RULES.md");
  write_file(root() / "deep/rust/app-cases/zelvane.json", "{}");
  // `units/calc` goes because it holds a `zelvane.json`, leaving `units/` with nothing to list
  // under it. The top `rust` goes whole, `RULES.md` included, since `rust/app-cases` holds one.
  // `deep/rust` stays listed and loses just its `app-cases`.
  EXPECT_EQ(walk(repo_walk_default(root())),
            (Names{"deep/", "deep/rust/", "src/", "src/main.py", "units/", "zelvane.json"}));

  // `rust/app` marks the folder as well as `rust/app-cases` does. It has to be a real folder named
  // `rust` directly under the root: depth 2 and a link of that name both give false.
  fs::remove_all(root() / "rust/app-cases");
  write_file(root() / "rust/app/zelvane.json", "{}");
  EXPECT_FALSE(
      is_generated_rust_folder(WalkEntry{root() / "deep/rust", "deep/rust", 2, EntryType::Folder}));
  EXPECT_TRUE(is_generated_rust_folder(WalkEntry{root() / "rust", "rust", 1, EntryType::Folder}));
  EXPECT_FALSE(is_generated_rust_folder(WalkEntry{root() / "rust", "rust", 1, EntryType::Link}));
}

TEST_F(Walk, ListsLinksWithoutFollowingThem) {
  write_file(root() / "real/a.txt");
  fs::create_directory_symlink(root() / "real", root() / "linked");
  fs::create_symlink(root() / "real/a.txt", root() / "file-link");
  std::vector<std::pair<std::string, EntryType>> seen;
  Walker walker(repo_walk_default(root()));
  while (std::optional<WalkItem> item = walker.next()) {
    seen.emplace_back(item->entry.relative, item->entry.type);
  }
  EXPECT_EQ(seen,
            (std::vector<std::pair<std::string, EntryType>>{{"", EntryType::Folder},
                                                            {"file-link", EntryType::Link},
                                                            {"linked", EntryType::Link},
                                                            {"real", EntryType::Folder},
                                                            {"real/a.txt", EntryType::File}}));
  EXPECT_EQ(walk_files(repo_walk_default(root())), (std::vector<fs::path>{root() / "real/a.txt"}));
}

TEST_F(Walk, DepthLimitAndHiddenEntries) {
  write_file(root() / "a/b/c.txt");
  write_file(root() / ".config/x");
  WalkBuilder shallow = repo_walk_default(root());
  shallow.max_depth = 1;
  EXPECT_EQ(walk(shallow), (Names{"a/"}));
  WalkBuilder hidden = repo_walk_default(root());
  hidden.skip_hidden = false;
  hidden.max_depth = 2;
  EXPECT_EQ(walk(hidden), (Names{".config/", ".config/x", "a/", "a/b/"}));
}

TEST_F(Walk, YieldsFoldersThatCannotBeRead) {
  write_file(root() / "gone/x");
  write_file(root() / "open/y");
  std::vector<std::string> steps;
  Walker walker(repo_walk_default(root()));
  // A folder that cannot be listed comes twice, first as an ordinary entry and then again with the
  // error, and the walk goes on to `open`. The check for no error keeps the removal to the first
  // of the two.
  while (std::optional<WalkItem> item = walker.next()) {
    // The folder vanishes after it was yielded and before it is listed.
    if (item->entry.relative == "gone" && !item->error) fs::remove_all(item->entry.path);
    steps.push_back(item->entry.relative + (item->error ? ": " + item->error->render() : ""));
  }
  EXPECT_EQ(steps,
            (Names{"", "gone", "gone: No such file or directory (os error 2)", "open", "open/y"}));
}

TEST_F(Walk, AMissingRootIsAnError) {
  Walker walker(repo_walk_default(root() / "missing"));
  const std::optional<WalkItem> item = walker.next();
  ASSERT_TRUE(item && item->error);
  EXPECT_EQ(item->error->render(), "No such file or directory (os error 2)");
  EXPECT_FALSE(walker.next().has_value());
}

TEST_F(Walk, SiteRules) {
  write_file(root() / "src/main/kotlin/build/Util.kt");
  write_file(root() / "app/build/tmp/X.kt");
  write_file(root() / "app/Main.kt");
  EXPECT_EQ(
      walk_files(walk_repo_files_for_kotlin(root())),
      (std::vector<fs::path>{root() / "app/Main.kt", root() / "src/main/kotlin/build/Util.kt"}));
  EXPECT_EQ(
      walk_files(walk_repo_files_for_markers(root())),
      (std::vector<fs::path>{root() / "app/Main.kt", root() / "src/main/kotlin/build/Util.kt"}));

  fs::remove_all(root());
  write_file(root() / "_examples/e.go");
  write_file(root() / "_x.go");
  write_file(root() / "testdata/t.go");
  EXPECT_EQ(walk_files(walk_repo_files_for_go(root())), (std::vector<fs::path>{root() / "_x.go"}));

  fs::remove_all(root());
  write_file(root() / "target");
  write_file(root() / "rust/x");
  write_file(root() / "lib.py");
  EXPECT_EQ(walk_files(walk_repo_files_for_lift(root())),
            (std::vector<fs::path>{root() / "lib.py"}));
  EXPECT_EQ(walk_files(walk_repo_files_for_python(root())),
            (std::vector<fs::path>{root() / "lib.py", root() / "rust/x", root() / "target"}));

  fs::remove_all(root());
  write_file(root() / "dist/a.js");
  write_file(root() / "pkg/package.json");
  write_file(root() / "pkg/dist/b.js");
  write_file(root() / "lib/dist/c.js");
  write_file(root() / "lib/fixtures/d.js");
  // `dist` goes at the root and in `pkg`, which has a `package.json`, but stays in `lib`, which
  // has none. `fixtures` goes without such a file beside it.
  EXPECT_EQ(walk_files(walk_repo_files_for_typescript(root())),
            (std::vector<fs::path>{root() / "lib/dist/c.js", root() / "pkg/package.json"}));
  write_file(root() / "lib/target/e.rs");
  write_file(root() / "target/f.rs");
  EXPECT_EQ(walk_files(walk_repo_files_for_obligations(root(), false)).size(), 6u);
  EXPECT_EQ(walk_files(walk_repo_files_for_obligations(root(), true)).size(), 5u);
}

// Every step of a walk, as the caller sees it: the entry, its type, and the failure to read it.
Names steps_of(WalkBuilder builder) {
  Names steps;
  Walker walker(std::move(builder));
  // A thrown Error becomes the last step instead of ending the test, so two walks can be compared
  // on where they stop as well as on what they yield.
  try {
    while (std::optional<WalkItem> item = walker.next()) {
      steps.push_back(item->entry.relative + " " + std::to_string(item->entry.depth) + " " +
                      std::to_string(static_cast<int>(item->entry.type)) + " " +
                      item->entry.path.string() +
                      (item->error ? " error: " + item->error->render() : ""));
    }
  } catch (const Error& error) {
    steps.push_back("thrown: " + error.render());
  }
  return steps;
}

// Folders `levels` deep below `top`, each name 250 bytes long, made through open folders so
// that the deepest ones lie past the longest path the system opens.
void make_too_deep(const fs::path& top, int levels) {
  fs::create_directories(top);
  int folder = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  const std::string name(250, 'n');
  // With 18 levels the names and separators come to 18 * 251 = 4518 bytes, past the 4096 of
  // Linux's PATH_MAX. Each mkdirat and openat gets one 250-byte name relative to an open folder,
  // so neither call carries the long path.
  for (int i = 0; i < levels; ++i) {
    ASSERT_EQ(::mkdirat(folder, name.c_str(), 0755), 0);
    const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    ASSERT_GE(inner, 0);
    folder = inner;
  }
  ::close(folder);
}

// Removes what make_too_deep made, deepest first.
void remove_too_deep(const fs::path& top, int levels) {
  const std::string name(250, 'n');
  // Holds one descriptor for `top` and one for each folder below it but the deepest, `levels` in
  // all, since a folder is removed through its parent. A failed open adds -1 and ends the loop;
  // the removal below passes over it.
  std::vector<int> folders{::open(top.c_str(), O_RDONLY | O_DIRECTORY)};
  for (int i = 0; i + 1 < levels && folders.back() >= 0; ++i)
    folders.push_back(::openat(folders.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
  // Backwards, because AT_REMOVEDIR takes empty folders only. `top` itself stays.
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    if (*folder < 0) continue;
    ::unlinkat(*folder, name.c_str(), AT_REMOVEDIR);
    ::close(*folder);
  }
}

// Listed ahead on several threads, a walk takes the very steps a walk on one thread takes:
// the same entries in the same order, the same ignore files and negations deciding at every
// depth, links listed and not followed, unit crates and the site's folders left out, the same
// depth limit, and a folder that cannot be read yielded as an error where it stands.
TEST_F(Walk, ListingAheadTakesTheSameSteps) {
  // `nested` is a repository and the root is not, so whether the root's `.gitignore` counts
  // depends on require_git, which the loop below switches.
  fs::create_directories(root() / "nested/.git");
  write_file(root() / ".gitignore", "*.log\n/build/\n!keep.log\n");
  write_file(root() / ".ignore", "secret/\n");
  write_file(root() / "nested/.gitignore", "!*.log\ngen/\ngone.txt\n");
  // Brings back `nested/sub/secret` against the `secret/` of the root's `.ignore`; the step for
  // `t` is looked for by name below.
  write_file(root() / "nested/sub/.ignore", "!secret/\n");
  for (const char* file :
       {"a.log", "keep.log", "build/x", "sub/build/y", "secret/s", "nested/a.log", "nested/gen/g",
        "nested/sub/secret/t", "nested/sub/deeper/d.txt", "nested/sub/deeper/gone.txt", ".hidden/h",
        "crate/zelvane.json", "crate/lib.rs", "lib/fixtures/f.js", "lib/index.js", "z.txt"}) {
    write_file(root() / file);
  }
  for (int i = 0; i < 40; ++i)
    write_file(root() / fmt::format("many/f{:02}/g{}/file.js", i, i % 3));
  fs::create_directory_symlink(root() / "lib", root() / "linked");
  make_too_deep(root() / "deep", 18);

  for (int sites = 0; sites < 2; ++sites) {
    for (std::optional<std::size_t> depth : {std::optional<std::size_t>{}, {0}, {1}, {3}}) {
      for (bool hidden : {true, false}) {
        WalkBuilder one =
            sites ? walk_repo_files_for_typescript(root()) : repo_walk_default(root());
        one.max_depth = depth;
        one.skip_hidden = hidden;
        one.require_git = sites == 0;
        WalkBuilder many = one;
        many.threads = 4;
        SCOPED_TRACE(
            fmt::format("sites {} depth {} hidden {}", sites, depth ? *depth : 99, hidden));
        const Names want = steps_of(one);
        EXPECT_EQ(steps_of(many), want);
        // `t` lies at depth 4 and the unreadable folders far deeper, so the limited walks, 3 at
        // most, do not reach them. Both checks guard against two walks that agree by missing the
        // same entries.
        if (!depth) {
          EXPECT_NE(
              std::find(want.begin(), want.end(),
                        "nested/sub/secret/t 4 1 " + (root() / "nested/sub/secret/t").string()),
              want.end());
          EXPECT_TRUE(std::any_of(want.begin(), want.end(), [](const std::string& step) {
            return step.find("error: File name too long") != std::string::npos;
          }));
        }
      }
    }
  }
  remove_too_deep(root() / "deep", 18);
}

// What the site's rule throws stops a walk listed ahead at the same step as a walk on one
// thread, after the same steps.
TEST_F(Walk, ListingAheadThrowsWhereTheWalkMeetsIt) {
  // Two entries named `bad` would throw, `b/bad` and `c/bad`. Threads that list ahead may meet the
  // second early, yet the caller must see `a`, `a/x` and `b` and then the failure at `b/bad`.
  for (const char* file : {"a/x", "b/bad/y", "b/c", "c/bad", "d/e/f"})
    write_file(root() / file);
  WalkBuilder one = repo_walk_default(root());
  one.skip = [](const WalkEntry& entry) -> bool {
    if (entry.name() == "bad") throw Error(fmt::format("cannot decide {}", entry.relative));
    return false;
  };
  WalkBuilder many = one;
  many.threads = 3;
  const Names want = steps_of(one);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(want.back(), "thrown: cannot decide b/bad");
  EXPECT_EQ(steps_of(many), want);
}

TEST(WalkSites, BuildOrSampleFolders) {
  const testing::ScratchDir scratch;
  const fs::path root = scratch.path();
  write_file(root / "web/package.json", "{}");
  EXPECT_TRUE(is_build_or_sample_dir(root, std::nullopt, "fixtures"));
  EXPECT_TRUE(is_build_or_sample_dir(root, root / "deep", "__snapshots__"));
  // `fixtures` and `__snapshots__` count with or without a parent that marks a package. `dist` and
  // `build` count when the parent is the root or holds a `package.json`, as `web` does and `lib`
  // does not; with no parent given `dist` is false.
  EXPECT_FALSE(is_build_or_sample_dir(root, std::nullopt, "dist"));
  EXPECT_TRUE(is_build_or_sample_dir(root, root, "dist"));
  EXPECT_TRUE(is_build_or_sample_dir(root, root / "web", "build"));
  EXPECT_FALSE(is_build_or_sample_dir(root, root / "lib", "build"));
  EXPECT_FALSE(is_build_or_sample_dir(root, root, "src"));
}

TEST(WalkSites, PathHasIgnoredComponent) {
  const auto build_folder = [](std::string_view folder) { return folder.ends_with("build"); };
  struct Case {
    const char* path;
    bool want;
  };
  // The last component is not tested, so `node_modules` alone gives false and `node_modules` with
  // something below it gives true. The callback gets the path up to a folder, here `x/build`,
  // which is why it compares the ending.
  const Case cases[] = {
      {"a/node_modules/b.js", true}, {"node_modules", false}, {"a/b/node_modules", false},
      {".git/config", true},         {"x/build/y.c", true},   {"x/y/build", false},
      {"src/lib.c", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_has_ignored_component(c.path, build_folder), c.want) << c.path;
  }
  std::vector<std::string> asked;
  // Returning false each time keeps the search going, which shows the order: outermost folder
  // first, and no call for `c.txt`.
  path_has_ignored_component("a/b/c.txt", [&](std::string_view folder) {
    asked.emplace_back(folder);
    return false;
  });
  EXPECT_EQ(asked, (Names{"a", "a/b"}));
}

}  // namespace
}  // namespace zelvane::paths
