/*
 * Runs scan_ts_child_calls on short sources held in string literals and checks which calls it
 * reports, where it places them and which program it names. The first test compares whole
 * ChildCall lists, the second just the command, and the last two cover sources without a launch
 * and a source with a syntax error. The paths name no real files; their extension picks the parse
 * settings.
 */
#include "languages/ts/profile/ts_child_calls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelvane::profile {
namespace {

const std::optional<std::string> kNone;

ChildCall launch(uint32_t line, std::vector<uint32_t> scopes, std::optional<uint32_t> def_line,
                 std::optional<std::string> command) {
  // The braces fill ChildCall by position, and its field order differs from this helper's
  // parameters.
  return ChildCall{std::move(scopes), std::move(command), def_line, line};
}

TEST(TsChildCalls, AttributesLaunchesToTheirFunctions) {
  struct Case {
    const char* what;
    const char* path;
    std::string source;
    std::vector<ChildCall> want;
  } cases[] = {
      {"the file's top level",
       "a.js",
       "const { execSync } = require('child_process');\nexecSync('make');\n",
       {launch(2, {}, std::nullopt, "make")}},
      {"a callback counts for the function around it",
       "a.ts",
       "import cp from 'node:child_process';\n\nexport function build(items: string[]) {\n"
       "  items.forEach((item) => {\n    cp.execSync(`tar ${item}`);\n  });\n}\n",
       {launch(5, {3, 4}, 3, "tar")}},
      {"an unnamed function expression passed as an argument is a callback",
       "a.js",
       "function outer(xs) {\n  xs.map(function () {\n    return execSync('ls');\n  });\n}\n",
       {launch(3, {1, 2}, 1, "ls")}},
      {"an arrow function kept in a variable is named",
       "a.mjs",
       "const run = () => {\n  execSync('ls');\n};\nlater(run);\n",
       {launch(2, {1}, 1, "ls")}},
      {"only callbacks: the innermost one",
       "a.js",
       "setTimeout(() => {\n  [1].forEach(() => execSync('ls'));\n});\n",
       {launch(2, {1, 2}, 2, "ls")}},
      {"a class method",
       "a.ts",
       "class Tool {\n  run(): void {\n    require('child_process').spawnSync('git', ['log']);\n"
       "  }\n}\n",
       {launch(3, {2}, 2, "git")}},
      {"nested launches are all found",
       "a.js",
       "execSync(execFileSync('which', ['node']).toString());\n",
       {launch(1, {}, std::nullopt, kNone), launch(1, {}, std::nullopt, "which")}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scan_ts_child_calls(c.source, c.path), c.want) << c.what;
}

// A shell command gives its first word after any assignments, so NODE_ENV=test is passed over for
// npm. A space before the interpolation settles that word: `git ${sub}` gives git, but `git${sub}`
// could become another name.
TEST(TsChildCalls, ReadsTheCommandFromTheFirstArgument) {
  struct Case {
    std::string call;
    std::optional<std::string> want;
  } cases[] = {
      {"execSync('NODE_ENV=test npm run build')", "npm"},
      {"execSync(\"echo $HOME\")", "echo"},
      {"execSync(`git ${sub}`)", "git"},
      {"execSync(`git${sub}`)", kNone},
      {"execSync(`${tool} run`)", kNone},
      {"execSync(command)", kNone},
      {"execSync()", kNone},
      {"execFileSync('git', ['status'])", "git"},
      {"execFileSync(`git`)", "git"},
      {"spawnSync(`${x}`)", kNone},
      {"spawnSync(`git ${x}`)", kNone},  // a program with its arguments: interpolation is unknown
      {"spawnSync('a|b')", kNone},
      {"spawnSync('\\tgit')", kNone},
  };
  for (const Case& c : cases) {
    std::vector<ChildCall> calls = scan_ts_child_calls(c.call + ";\n", "x.ts");
    // An assertion rather than an expectation, because calls[0] must not be read from an empty
    // vector.
    ASSERT_EQ(calls.size(), 1u) << c.call;
    EXPECT_EQ(calls[0].command, c.want) << c.call;
  }
}

TEST(TsChildCalls, SkipsAsynchronousFormsAndOtherCallees) {
  const char* sources[] = {
      "exec('ls'); spawn('ls'); execFile('ls');",
      "cp['execSync']('ls');",
      "(0, cp.execSync)('ls');",
      "execSync`ls`;",
  };
  for (const char* source : sources)
    EXPECT_EQ(scan_ts_child_calls(source, "x.js"), std::vector<ChildCall>()) << source;
}

TEST(TsChildCalls, WalksWhatTheParserReadsOfABrokenFile) {
  std::vector<ChildCall> calls =
      scan_ts_child_calls("function f( {\n  execSync('ls');\n}\nexecSync('git')\n", "x.unknown");
  ASSERT_FALSE(calls.empty());
  // Only the last call is pinned down, so the parser may recover the one inside the broken
  // function or lose it.
  EXPECT_EQ(calls.back().command, "git");
  EXPECT_EQ(calls.back().line, 4u);
}

}  // namespace
}  // namespace zelvane::profile
