/*
 * Tests the text scan from its parts up to whole files. Tables of short sources check which lines
 * belong to a function and which of them are error lines; the line scanners are then fed several
 * lines through one state, and the last tests read real files from a scratch folder. The tables
 * use 0-based indices, while sites and reported locations use 1-based lines. Many expectations
 * record what the scan accepts on purpose, such as a `throw` inside a string, so a stricter scan
 * would have to change them.
 */
#include "recording/error_returning.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::recording {
namespace {

using testing::ScratchDir;
using testing::write_file;

// Keeps an empty line after a final line feed, unlike the splitting done for files: `def f\n  1\n`
// gives three lines here, which is why the Ruby case without `end` expects 3.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin <= text.size()) {
    const size_t end = std::min(text.find('\n', begin), text.size());
    lines.emplace_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

struct ExtentCase {
  const char* name;
  Language language;
  const char* text;
  size_t start;
  size_t want_end;
};

TEST(FunctionExtent, FollowsEachLanguagesRules) {
  const ExtentCase cases[] = {
      {"python header over three lines", Language::Python,
       "def f(a,\n      b,\n      c):\n    x = 1\n\n    # deeper comment\n    return x\ny = 2", 0,
       7},
      {"python definition on the last line", Language::Python, "x = 1\ndef f(): pass", 1, 2},
      {"python three-quote string opened on the definition line", Language::Python,
       "def f(): '''doc\nstill doc\n'''\n    return 1\nz = 0", 0, 4},
      {"ruby end at deeper indentation does not close", Language::Ruby,
       "def f\n  if x\n  end\nend\nputs 1", 0, 4},
      {"ruby without end runs to the end", Language::Ruby, "def f\n  1\n", 0, 3},
      {"braces", Language::Ts, "function f() {\n  if (x) {\n  }\n}\nconst y = 1;", 0, 4},
      {"brace in a string or comment does not count", Language::Ts,
       "function f() {\n  const s = \"}\"; // }\n  /* } */\n}\nz", 0, 4},
      {"template string keeps its braces out over lines", Language::Ts,
       "function f() {\n  const s = `\n}}}\n`;\n}\nz", 0, 5},
      {"arrow without a brace is its line alone", Language::Ts,
       "export const f = (x) => x + 1;\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n{\n}", 0, 1},
      {"unbalanced braces give the line alone", Language::Ts, "function f() {\n  {\n", 0, 1},
      {"php hash comment lines are skipped", Language::Php,
       "function f() {\n# }\n  return 1;\n}\nx", 0, 4},
  };
  for (const ExtentCase& c : cases) {
    const std::vector<std::string> lines = lines_of(c.text);
    // The extent begins at the given line even where the function cannot be closed.
    const auto [start, end] = function_extent(c.language, lines, c.start);
    EXPECT_EQ(start, c.start) << c.name;
    EXPECT_EQ(end, c.want_end) << c.name;
  }
}

struct ErrorCase {
  const char* name;
  Language language;
  const char* text;
  std::vector<size_t> want;
};

TEST(ErrorLines, PicksTheLinesThatRaiseOrReturnAnError) {
  // The Python and TypeScript cases differ on purpose: a trailing `# raise` counts because raw
  // lines are tested there, while a `// throw` is removed before the match. In the Go case that
  // returns `a, nil`, no line matches, so index 0, the definition, is expected.
  const ErrorCase cases[] = {
      {"python comment line is not one, trailing comment and string are",
       Language::Python,
       "def f(x):\n    # raise here\n    y = 1  # raise\n    s = 'raise'\n    raise ValueError()",
       {2, 3, 4}},
      {"ts throw in string counts, comments do not, throws and rethrow never",
       Language::Ts,
       "function f() {\n  const s = \"throw\";\n  // throw\n  /* throw */\n  throws();\n  "
       "rethrow();\n  throw new Error('x');\n}",
       {1, 6}},
      {"ts throw after a block comment that spans lines",
       Language::Ts,
       "function f() {\n  /* throw\n  throw */ throw e;\n}",
       {2}},
      {"go error result without errors.New fails at its definition",
       Language::Go,
       "func F(a int) (int, error) {\n\treturn a, nil\n}",
       {0}},
      {"go named error result",
       Language::Go,
       "func F() (n int, err error) {\n\treturn 0, fmt.Errorf(\"x\")\n}",
       {1}},
      {"go integer result never fails",
       Language::Go,
       "func F() int {\n\treturn errors.New(\"x\")\n}",
       {}},
      {"c never fails", Language::C, "int f(void) {\n  throw 1;\n}", {}},
      {"ruby raise", Language::Ruby, "def f\n  # raise\n  raise 'x'\nend", {2}},
  };
  for (const ErrorCase& c : cases) {
    const std::vector<std::string> lines = lines_of(c.text);
    // The extent is computed, not written in the table, so a wrong range also shows up as a
    // failure here.
    const auto [start, end] = function_extent(c.language, lines, 0);
    EXPECT_EQ(error_lines(c.language, lines, start, end), c.want) << c.name;
  }
}

TEST(LineCode, BlanksStringsAndDropsComments) {
  CodeScanState state;
  // The three characters between the quotes become three spaces and the quotes stay, which hides
  // the brace from a brace count.
  EXPECT_EQ(line_code(state, R"(a = "x{y"; // z)", true), R"(a = "   "; )");
  // Three spaces remain before the `+`: the two around the comment and the one that replaces it.
  EXPECT_EQ(line_code(state, R"(a = "x{y" /* c */ + 1)", false), R"(a = "x{y"   + 1)");
  EXPECT_EQ(line_code(state, "a /* open", false), "a ");
  EXPECT_TRUE(state.in_block_comment);
  // Depends on the call before it, which left the comment open. The first space stands for the
  // comment, the second is the one before `b`.
  EXPECT_EQ(line_code(state, "still */ b", false), "  b");
  // The blanked text is three spaces: one for the two-byte letter, one for the backslash and one
  // for the escaped quote, which does not end the string.
  EXPECT_EQ(line_code(state, "s = \"é\\\"\"", true), "s = \"   \"");
}

TEST(PythonBracketDelta, IgnoresStringsAndComments) {
  PythonStringState state;
  // Of the five opening brackets only the one after `f` counts; the others are in strings or
  // behind the `#`.
  EXPECT_EQ(python_bracket_delta(state, "f(a, '(', \"[\",  # (("), 1);
  EXPECT_EQ(python_bracket_delta(state, "x = '''(("), 0);
  EXPECT_EQ(state.quote, '\'');
  // The string opened by the previous call hides the first two brackets. The one after the closing
  // quotes counts, giving -1.
  EXPECT_EQ(python_bracket_delta(state, ")) ''' )"), -1);
  EXPECT_EQ(state.quote, 0);
}

// `enable` puts its block above a CommonJS function that `module.exports` takes; the sites
// keep the lines of the original, and the block's own `throw` is no error path of the function.
TEST(FailingFunctions, ReadsASwitchedOnFileAsTheOriginal) {
  ScratchDir scratch;
  write_file(
      scratch.path() / "index.js",
      "'use strict';\n"
      "// >>> zelvane: index-rs is on. `zelvane disable ./rust/index-rs` removes this block.\n"
      "const rs = (() => { try { return require('./rust') } catch (e) { throw e } })()\n"
      "if (rs) { check = rs.check; fail = rs.fail }\n"
      "// <<< zelvane: index-rs\n"
      "\n"
      "function check(n) {\n  return n === 0;\n}\n"
      "function fail(n) {\n  if (!n) throw new TypeError('n');\n  return n;\n}\n"
      "module.exports = check;\n");
  const std::vector<FnSite> sites = {{"check", "index.js", 3}, {"fail", "index.js", 6}};
  const std::vector<FailingFn> failing = failing_functions(Language::Ts, scratch.path(), sites);
  ASSERT_EQ(failing.size(), 1u);
  EXPECT_EQ(failing[0].name, "fail");
  EXPECT_EQ(failing[0].location, "index.js:7");
}

TEST(FailingFunctions, ReadsEachSiteAndNamesItsFirstErrorLine) {
  ScratchDir scratch;
  write_file(scratch.path() / "src/a.ts",
             "// header\nexport function f(x) {\n  if (x) throw new Error('a');\n  throw new "
             "Error('b');\n}\nexport function g() {\n  return 1;\n}\n");
  write_file(scratch.path() / "src/b.ts", "throw 1;\r\nfunction h() {}\r\n");
  // g has no error line, `gone` has no file and `far` points beyond the end. The three drop out
  // without disturbing the order of the others.
  const std::vector<FnSite> sites = {
      {"f", "src/a.ts", 2},          {"g", "src/a.ts", 6},     {"h", "src/b.ts", 0},
      {"gone", "src/missing.ts", 1}, {"far", "src/a.ts", 400},
  };
  const std::vector<FailingFn> failing = failing_functions(Language::Ts, scratch.path(), sites);
  ASSERT_EQ(failing.size(), 2u);
  EXPECT_EQ(failing[0].name, "f");
  EXPECT_EQ(failing[0].location, "src/a.ts:3");
  EXPECT_EQ(failing[1].name, "h");
  EXPECT_EQ(failing[1].location, "src/b.ts:1");

  const std::vector<ErrorPath> paths = find_error_paths(Language::Ts, scratch.path(), sites);
  // f gives both of its lines and h gives one, where the list above named a single location for
  // each.
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0].line, 3u);
  EXPECT_EQ(paths[0].text, "if (x) throw new Error('a');");
  EXPECT_EQ(paths[1].line, 4u);
  EXPECT_EQ(paths[2].fn, "h");
  EXPECT_EQ(paths[2].text, "throw 1;");
}

}  // namespace
}  // namespace zelvane::recording
