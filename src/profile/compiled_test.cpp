/*
 * Runs compiled_functions and apply_compiled_advice against a small Python project written to a
 * scratch directory. write_project lays down the decorated functions both tests share; the second
 * test adds src/app.py with callers and feeds the found list into the advice step, so it covers
 * both in sequence. The numbers beside the source lines are the 1-based lines the cases refer to,
 * so inserting a line shifts the expectations after it, including the two cases at the edge of the
 * 20-line window.
 */
#include "profile/compiled.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/scratch.h"
#include "support/file_tree.h"

namespace zelvane::profile {
namespace {

namespace fs = std::filesystem;

// Adds a newline after each entry, so entry n of the list is line n of the file, provided no entry
// holds a newline itself.
std::string lines_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

// src/kernels.py: `a` (line 8) and `fast` (line 12) under numba; src/other.py: `b` (line 2)
// under JAX; a Cython function in a package file; a numba function in a test file.
void write_project(const fs::path& root) {
  testing::write_file(root / "pyproject.toml", "[project]\nname = \"k\"\n");
  testing::write_file(root / "src/kernels.py", lines_of({
                                                   "import numba",                   // 1
                                                   "from numba import njit",         // 2
                                                   "",                               // 3
                                                   "",                               // 4
                                                   "@njit(",                         // 5
                                                   "    cache=True,",                // 6
                                                   ")",                              // 7
                                                   "def a(x):",                      // 8
                                                   "    return x + 1",               // 9
                                                   "",                               // 10
                                                   "@numba.njit",                    // 11
                                                   "def fast(xs):",                  // 12
                                                   "    return [a(x) for x in xs]",  // 13
                                               }));
  testing::write_file(root / "src/other.py", "@jax.jit\ndef b(x):\n    return x\n");
  testing::write_file(root / "pkg/cy.py", "import cython\n\n@cython.cfunc\nasync def c(x):\n");
  // Decorated like the others, so only its place among the tests keeps it out of the list.
  testing::write_file(root / "tests/test_kernels.py", "@njit\ndef slow_in_test(x):\n    pass\n");
}

TEST(CompiledFunctions, ListsDecoratedFunctionsOutsideTests) {
  ScratchDir scratch("compiled");
  write_project(scratch.path());
  const std::vector<Compiled> found = compiled_functions(scratch.path(), Language::Python);
  // Flattening each entry to one string lets a single comparison check file, line, name, tool and
  // order together.
  std::vector<std::string> listed;
  for (const Compiled& c : found) {
    listed.push_back(fmt::format("{}:{} {} {}", c.file, c.line, c.name, c.by));
  }
  EXPECT_EQ(listed,
            (std::vector<std::string>{"pkg/cy.py:4 c Cython", "src/kernels.py:8 a numba",
                                      "src/kernels.py:12 fast numba", "src/other.py:2 b JAX"}));
  // The same decorated sources are on disk, so the empty result comes from the language alone.
  EXPECT_TRUE(compiled_functions(scratch.path(), Language::Ts).empty());
}

TEST(CompiledFunctions, AdviceOfHotFunctionsThatAreOrCallCompiledCode) {
  ScratchDir scratch("compiled");
  const fs::path root = scratch.path();
  write_project(root);
  testing::write_file(root / "src/app.py", lines_of({
                                               "from kernels import a",             // 1
                                               "from other import b",               // 2
                                               "",                                  // 3
                                               "",                                  // 4
                                               "def run(xs):",                      // 5
                                               "    total = 0",                     // 6
                                               "",                                  // 7
                                               "    for x in xs:",                  // 8
                                               "        total += obj.a(x) + b(x)",  // 9
                                               "    return total",                  // 10
                                               "",                                  // 11
                                               "def near_miss(xs):",                // 12
                                               "    return a_fast(xs) + éa(xs)",    // 13
                                               "",                                  // 14
                                               "def after(xs):",                    // 15
                                               "    return xs",                     // 16
                                               "a(1)",                              // 17
                                               "",                                  // 18
                                               "async def noted(xs):",              // 19
                                               "    # b(xs) did this once",         // 20
                                               "    return xs",                     // 21
                                               "",                                  // 22
                                               "",                                  // 23
                                               "",                                  // 24
                                               "def far(xs):",                      // 25
                                               "    return a(xs)",                  // 26
                                           }));
  // Taken from the real scan rather than built by hand; src/app.py has no decorators and adds
  // nothing to it.
  const std::vector<Compiled> compiled = compiled_functions(root, Language::Python);
  const std::string kBefore = "Old advice.";
  // The location is that of a because kernels.py is listed before other.py; b adds its name but
  // neither its tool nor its line.
  const std::string kCallsAB =
      "Old advice. It calls `a`, `b` compiled by numba (`src/kernels.py:8`): the profiler counts "
      "that compiled time here, so porting this may gain little; port the Python around those "
      "calls, or measure without them.";
  const std::string kCallsA =
      "Old advice. It calls `a` compiled by numba (`src/kernels.py:8`): the profiler counts that "
      "compiled time here, so porting this may gain little; port the Python around those calls, "
      "or measure without them.";
  // Only b is called here, so its own tool and location are cited.
  const std::string kCallsB =
      "Old advice. It calls `b` compiled by JAX (`src/other.py:2`): the profiler counts that "
      "compiled time here, so porting this may gain little; port the Python around those calls, "
      "or measure without them.";

  // One hot row and the whole advice expected for it afterwards; line is where the search for the
  // def starts, not always the def's own line.
  struct Case {
    const char* file;
    const char* name;
    uint32_t line;
    std::string want;
  };
  const Case cases[] = {
      {"src/kernels.py", "fast", 12,
       "Already compiled by numba (`src/kernels.py:12`): a Rust port is unlikely to run it much "
       "faster. Port it for a pure Rust app, not for speed."},
      // Line 0 reads as line 1; obj.a(x) is a call of a.
      {"src/app.py", "run", 0, kCallsAB},
      // a_fast( and éa( are other names.
      {"src/app.py", "near_miss", 12, kBefore},
      // The body ends at the first line indented no deeper than the def.
      {"src/app.py", "after", 15, kBefore},
      // A call in a comment of the body still counts.
      {"src/app.py", "noted", 19, kCallsB},
      // The def must lie within 20 lines of the row's line.
      {"src/app.py", "far", 5, kBefore},
      {"src/app.py", "far", 6, kCallsA},
      // An empty name takes only a def line with no name.
      {"src/app.py", "", 19, kBefore},
      {"src/missing.py", "run", 5, kBefore},
  };
  // Rows keep the order of cases, so index i below pairs each row with its expectation. All start
  // from the same advice, which shows whether text was appended, replaced or left alone.
  std::vector<Hot> hot;
  for (const Case& c : cases) {
    Hot row;
    row.file = c.file;
    row.name = c.name;
    row.line = c.line;
    row.advice = kBefore;
    hot.push_back(row);
  }
  apply_compiled_advice(root, compiled, hot);
  for (size_t i = 0; i < hot.size(); ++i) {
    EXPECT_EQ(hot[i].advice, cases[i].want)
        << cases[i].file << " " << cases[i].name << ":" << cases[i].line;
  }

  // Without compiled functions nothing changes.
  std::vector<Hot> untouched = {hot.front()};
  // hot.front() is the fast row, whose advice was replaced above, so it is reset first; the call
  // below then returns early on the empty list and must leave it as it is.
  untouched.front().advice = kBefore;
  apply_compiled_advice(root, {}, untouched);
  EXPECT_EQ(untouched.front().advice, kBefore);
}

}  // namespace
}  // namespace zelvane::profile
