/*
 * Checks the ignore-file matcher and the lookup of ignore files. The matcher tests parse rules
 * from string literals under a `/repo` folder that is not created here, and compare the answers
 * with a table, or with the same rules asked about the full path. The lookup tests build small
 * trees in a scratch folder and check which files are read, in what order, and where the walk
 * upwards ends. The tests of the global ignore file also point the environment at the scratch
 * folder, so the user's own git configuration cannot decide the result.
 */
#include "paths/gitignore.h"

#include <gtest/gtest.h>

#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::paths {
namespace {

using testing::ScratchDir;
using testing::write_file;

// One row of the table. `is_dir` is given by hand because the paths are not on disk: `build/`
// against `build` gives Ignore with true and None with false.
struct Case {
  const char* rules;
  const char* path;
  bool is_dir;
  IgnoreMatch want;
};

constexpr IgnoreMatch kIgnore = IgnoreMatch::Ignore;
constexpr IgnoreMatch kKeep = IgnoreMatch::Whitelist;
constexpr IgnoreMatch kNone = IgnoreMatch::None;

// Backslashes are doubled for C++, so `\\#hash` is the ignore line `\#hash`. In the `?.md` rows,
// `\xc3\xa9` is two bytes but one UTF-8 character, and `?` has to take it whole.
TEST(GitignoreMatcher, FollowsGitSemantics) {
  const Case cases[] = {
      // A name without a slash matches at any depth.
      {"*.log", "a.log", false, kIgnore},
      {"*.log", "x/y/a.log", false, kIgnore},
      {"*.log", "a.logx", false, kNone},
      {"foo*bar", "fooxbar", false, kIgnore},
      {"foo*bar", "foo/bar", false, kNone},
      {"**", "anything", false, kIgnore},
      // A slash at the start or in the middle anchors the pattern to the file's folder.
      {"/root.txt", "root.txt", false, kIgnore},
      {"/root.txt", "sub/root.txt", false, kNone},
      {"doc/*.txt", "doc/a.txt", false, kIgnore},
      {"doc/*.txt", "doc/sub/a.txt", false, kNone},
      {"doc/*.txt", "x/doc/a.txt", false, kNone},
      // A trailing slash matches folders only.
      {"build/", "build", true, kIgnore},
      {"build/", "src/build", true, kIgnore},
      {"build/", "build", false, kNone},
      {"a/b/", "a/b", true, kIgnore},
      {"a/b/", "a/b", false, kNone},
      // `**` as a whole component.
      {"**/logs", "logs", true, kIgnore},
      {"**/logs", "a/b/logs", true, kIgnore},
      {"**/logs/debug.log", "a/logs/debug.log", false, kIgnore},
      {"abc/**", "abc/x", false, kIgnore},
      {"abc/**", "abc/x/y", false, kIgnore},
      {"abc/**", "abc", true, kNone},
      {"a/**/b", "a/b", false, kIgnore},
      {"a/**/b", "a/x/y/b", false, kIgnore},
      {"a/**/b", "a/bb", false, kNone},
      {"a**b", "axxb", false, kIgnore},
      // The last matching rule decides; `!` keeps.
      {"*.log\n!keep.log", "keep.log", false, kKeep},
      {"*.log\n!keep.log", "other.log", false, kIgnore},
      {"!keep.log\n*.log", "keep.log", false, kIgnore},
      // Comments, escapes and spaces.
      {"#comment", "#comment", false, kNone},
      {"\\#hash", "#hash", false, kIgnore},
      {"\\!bang", "!bang", false, kIgnore},
      {"trailing   ", "trailing", false, kIgnore},
      {"space\\ ", "space ", false, kIgnore},
      {"a\\*b", "a*b", false, kIgnore},
      {"a\\*b", "axb", false, kNone},
      {"x.tmp\r\n", "x.tmp", false, kIgnore},
      // Character classes and `?`.
      {"[abc].txt", "b.txt", false, kIgnore},
      {"[abc].txt", "d.txt", false, kNone},
      {"[!abc].txt", "d.txt", false, kIgnore},
      {"[^abc].txt", "a.txt", false, kNone},
      {"[a-c]x", "bx", false, kIgnore},
      {"[]]", "]", false, kIgnore},
      {"[[:digit:]]*", "9lives", false, kIgnore},
      {"[[:upper:]]*", "lives", false, kNone},
      {"?.md", "a.md", false, kIgnore},
      {"?.md", "\xc3\xa9.md", false, kIgnore},
      {"?.md", "ab.md", false, kNone},
      {"*.[oa]", "lib.a", false, kIgnore},
      // Lines that cannot be parsed are dropped; the others still apply.
      {"[abc\nok", "[abc", false, kNone},
      {"[abc\nok", "ok", false, kIgnore},
      {"bad\\", "bad\\", false, kNone},
      {"[[:nope:]]", "n", false, kNone},
      // Blank and degenerate lines hold no rule.
      {"\n   \n/\n!\n", "x", false, kNone},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure; the message names the
  // rules and the path, since the rows carry no name.
  for (const Case& c : cases) {
    const GitignoreMatcher matcher = GitignoreMatcher::parse("/repo", c.rules);
    EXPECT_EQ(matcher.match(c.path, c.is_dir), c.want) << "rules " << c.rules << " path " << c.path;
  }
}

TEST(GitignoreMatcher, RulesBelowAPrefixAnswerAsTheFullPathDoes) {
  // Anchored rules in and out of the prefix, name rules, folder-only rules, negations, globs
  // and `**` after the prefix.
  constexpr const char* kRules =
      "/build/\n/deps/node_modules\ndeps/npm/node_modules\ncompile_commands.json\n.cache/\n"
      "deps/npm/*.log\n!deps/npm/keep.log\ndeps/n?m/lib\ndeps/[mn]pm/x/**\ndeps/npm/y/**/gen\n"
      "/deps\n*.tmp\n!keep.tmp\nd*s/npm/src/a.ts\n/deps/npm/";
  constexpr const char* kPrefixes[] = {"deps/npm", "deps", "build", "deps/npm/x", "other/place"};
  // The empty entry asks about the prefix with a slash at its end, such as `deps/npm/`, where the
  // last component is empty.
  constexpr const char* kRests[] = {"node_modules",
                                    "lib",
                                    "keep.log",
                                    "a.log",
                                    "x",
                                    "x/y/z",
                                    "y/gen",
                                    "y/a/b/gen",
                                    "src/a.ts",
                                    "src/b.ts",
                                    "a.tmp",
                                    "keep.tmp",
                                    ".cache",
                                    "compile_commands.json",
                                    "npm",
                                    "npm/node_modules",
                                    "",
                                    "a/b/c/d"};
  const GitignoreMatcher matcher = GitignoreMatcher::parse("/repo", kRules);
  for (const char* prefix : kPrefixes) {
    const std::optional<GitignoreMatcher> below = matcher.below(prefix);
    ASSERT_TRUE(below.has_value()) << prefix;
    EXPECT_EQ(below->folder(), std::filesystem::path("/repo") / prefix);
    for (const char* rest : kRests) {
      for (bool is_dir : {false, true}) {
        // No expected answer is written down: the full matcher supplies it, for 5 prefixes, 18
        // rests and both kinds of path, 180 comparisons in all. This shows only that the two
        // agree; the table above checks the semantics themselves.
        EXPECT_EQ(below->match(rest, is_dir),
                  matcher.match(std::string(prefix) + "/" + rest, is_dir))
            << "prefix " << prefix << " path " << rest << (is_dir ? "/" : "");
      }
    }
  }
  // The rules that only other folders can match are gone.
  EXPECT_TRUE(GitignoreMatcher::parse("/repo", "/build/\n/deps/node_modules\na/b")
                  .below("deps/npm/x")
                  ->empty());
  // A `**` over the prefix would have to take part of it: those rules stay with the full path.
  EXPECT_FALSE(GitignoreMatcher::parse("/repo", "**/gen\nx").below("deps/npm").has_value());
  // The prefix covers two components. Here `**` is the second, so nothing comes back; in the next
  // line it is the third, just past the prefix, and the rule can be cut.
  EXPECT_FALSE(GitignoreMatcher::parse("/repo", "deps/**/gen").below("deps/npm").has_value());
  EXPECT_TRUE(GitignoreMatcher::parse("/repo", "deps/npm/**/gen").below("deps/npm").has_value());
}

TEST(GitignoreMatcher, ManyStarsStayFast) {
  // With no `b` in the path the match must fail, but plain backtracking would first try every way
  // to place the eight later `a`s among 199 characters, more than ten trillion. A slow matcher
  // shows up as a test that does not end.
  const GitignoreMatcher matcher = GitignoreMatcher::parse("/repo", "a*a*a*a*a*a*a*a*a*b");
  EXPECT_EQ(matcher.match(std::string(200, 'a'), false), kNone);
  // The same trap with whole components: three `x` can be picked from 100 in 161,700 ways, and
  // each pick fails when the path ends in `z`.
  const GitignoreMatcher deep = GitignoreMatcher::parse("/repo", "**/x/**/x/**/x/**/y");
  std::string path;
  for (int i = 0; i < 100; ++i)
    path += "x/";
  EXPECT_EQ(deep.match(path + "z", false), kNone);
  EXPECT_EQ(deep.match(path + "y", false), kIgnore);
}

TEST(GitignoreRules, ReadsOnlyARegularFileAndNeverALink) {
  const ScratchDir scratch;
  const auto root = scratch.path();
  write_file(root / "plain/.gitignore", "*.log\n");
  write_file(root / "target.txt", "*.log\n");
  std::filesystem::create_directories(root / "linked");
  // The link's target holds a valid rule, so an empty result can only come from refusing the link.
  std::filesystem::create_symlink(root / "target.txt", root / "linked/.gitignore");
  std::filesystem::create_directories(root / "folder/.gitignore");

  const auto plain = read_gitignore_rules(root / "plain");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->folder(), root / "plain");
  EXPECT_EQ(plain->match("x.log", false), kIgnore);
  EXPECT_FALSE(read_gitignore_rules(root / "linked").has_value());
  EXPECT_FALSE(read_gitignore_rules(root / "folder").has_value());
  EXPECT_FALSE(read_gitignore_rules(root / "missing").has_value());
}

TEST(GitignoreRules, AncestorsRunNearestFirstAndStopAtTheRoot) {
  const ScratchDir scratch;
  const auto root = scratch.path() / "repo";
  write_file(root / ".gitignore", "root\n");
  write_file(root / "a/.gitignore", "parent\n");
  write_file(root / "a/b/.gitignore", "start\n");
  // A neighbour whose name merely begins with `.gitignore` must not add an entry.
  std::filesystem::create_directories(root / "a/.gitignore-folder");
  write_file(scratch.path() / ".gitignore", "above the root\n");

  const auto rules = ancestor_gitignore_rules(root, root / "a/b");
  // Four ignore files exist, but the one in `a/b` belongs to the start itself and the one in the
  // scratch folder lies above the root, which leaves `a` and then the root.
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].folder(), root / "a");
  EXPECT_EQ(rules[1].folder(), root);
  EXPECT_EQ(ancestor_gitignore_rules(root, root / "a").size(), 1u);
  // A folder named like the root with a longer name is not inside it.
  write_file(scratch.path() / "repo-old/x/.keep");
  // The scratch folder's `.gitignore` is still above this start, so the empty result shows that
  // the walk ended before reaching it.
  EXPECT_TRUE(ancestor_gitignore_rules(root, scratch.path() / "repo-old/x").empty());
}

class GlobalGitignore : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", scratch_.path() / "home");
    // A value inherited from the caller's environment would otherwise take the place of
    // `~/.config`.
    env_.unset("XDG_CONFIG_HOME");
  }
  // Declared before `env_` and therefore destroyed after it, so the folder object outlives the
  // guard whose variables point into it.
  ScratchDir scratch_;
  testing::EnvGuard env_;
};

// None of these files is created: the path is named whether or not it exists.
TEST_F(GlobalGitignore, DefaultsToTheXdgIgnoreFile) {
  const auto home = scratch_.path() / "home";
  EXPECT_EQ(global_gitignore_path(), home / ".config/git/ignore");
  env_.set("XDG_CONFIG_HOME", scratch_.path() / "xdg");
  EXPECT_EQ(global_gitignore_path(), scratch_.path() / "xdg/git/ignore");
}

TEST_F(GlobalGitignore, ReadsCoreExcludesFileFromTheUserConfig) {
  const auto home = scratch_.path() / "home";
  write_file(home / ".config/git/config", "[core]\n\texcludesFile = /from/xdg\n");
  EXPECT_EQ(global_gitignore_path(), std::filesystem::path("/from/xdg"));
  // ~/.gitconfig is read last and wins; other sections do not count.
  write_file(home / ".gitconfig",
             "[user]\n  excludesfile = /wrong\n[Core]\n  ExcludesFile = \"~/my ignore\" # note\n");
  // The earlier configuration file is still there, so this also shows the override. Section and
  // key match in any case, the quotes keep the space, `~/` becomes HOME, and the text after `#` is
  // dropped.
  EXPECT_EQ(global_gitignore_path(), home / "my ignore");
}

TEST(GitExclude, FollowsAWorktreeGitFile) {
  const ScratchDir scratch;
  const auto root = scratch.path();
  std::filesystem::create_directories(root / "main/.git/info");
  EXPECT_EQ(git_exclude_path(root / "main/.git"), root / "main/.git/info/exclude");
  // Both links of the chain are relative: `gitdir` starts from `wt` and leads to
  // `main/.git/worktrees/wt`, and from there `../..` leads to `main/.git`, whose exclude file the
  // worktree shares.
  write_file(root / "main/.git/worktrees/wt/commondir", "../..\n");
  write_file(root / "wt/.git", "gitdir: ../main/.git/worktrees/wt\n");
  // Normalized before comparing, since a path joined from those relative parts may still hold `..`
  // components.
  EXPECT_EQ(git_exclude_path(root / "wt/.git").lexically_normal(), root / "main/.git/info/exclude");
}

}  // namespace
}  // namespace zelvane::paths
