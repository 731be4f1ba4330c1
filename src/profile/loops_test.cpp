/*
 * Checks which parameter of a hot function is reported as the one that takes the loop item, using
 * small sources in several languages. The first test runs a table: each case writes its source to
 * a scratch folder, then compares the answer of find_batch_param with the wanted name. The second
 * test gives it files that cannot be read from the root and expects nothing.
 */
#include "profile/loops.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::profile {
namespace {

using testing::ScratchDir;
using testing::write_file;

// The wanted value of cases in which no parameter may be named.
const std::optional<std::string> kNone;

// One source and the call to look for in it. `caller_line` counts from 1 and is where the searched
// window starts; `want` is an entry of `params`, not the text of the argument, so most cases give
// the two different names; `what` labels a failure.
struct Case {
  const char* what;
  const char* file;
  std::string source;
  uint32_t caller_line;
  const char* name;
  std::vector<std::string> params;
  std::optional<std::string> want;
};

TEST(FindBatchParam, FindsTheParameterThatTakesTheLoopItem) {
  std::string far_call = "def run(items):\n    for item in items:\n";
  for (int i = 0; i < 77; ++i)
    far_call += "        pass\n";
  std::string near_call = far_call + "        process(item)\n";  // line 80
  far_call += "        pass\n        process(item)\n";

  // The file's extension plays no part: the same text patterns run on each source. Some answers
  // need a trace. In `(a, b) => step(b, a)` the name next to the arrow, b, is the loop variable;
  // it is argument 0 of the call, so the answer is "p". In the nested loops both a and b match,
  // and b wins because it first appears later in the window. An index counts inside brackets, as
  // in `step(a[i])`, but not alone, as in `step(i)`.
  const Case cases[] = {
      {"Python for-in",
       "a.py",
       "def run(items):\n    for item in items:\n        process(item)\n",
       1,
       "process",
       {"thing"},
       "thing"},
      {"an arrow callback",
       "a.js",
       "function main(opts, items) {\n"
       "  items.forEach(x => handle(opts, x));\n}\n",
       1,
       "handle",
       {"opts", "value"},
       "value"},
      {"an arrow with parenthesised parameters",
       "a.ts",
       "const all = (xs) => xs.map((a, b) => step(b, a));\n",
       1,
       "step",
       {"p", "q"},
       "p"},
      {"a JS for-of loop",
       "a.js",
       "function main(xs) {\n  for (const x of xs) {\n"
       "    work(1, x);\n  }\n}\n",
       1,
       "work",
       {"n", "x"},
       "x"},
      {"Go range over elements",
       "a.go",
       "func Run(xs []int) {\n\tfor i, v := range xs {\n"
       "\t\twork(v)\n\t}\n}\n",
       1,
       "work",
       {"v"},
       "v"},
      {"Go range through the index",
       "a.go",
       "func Run(xs []int) {\n\tfor i, v := range xs {\n"
       "\t\twork(xs[i])\n\t}\n}\n",
       1,
       "work",
       {"v"},
       "v"},
      {"Go range with one variable is an index",
       "a.go",
       "func Run(xs []int) {\n\tfor i := range xs {\n\t\twork(xs[ i ])\n\t}\n}\n",
       1,
       "work",
       {"v"},
       "v"},
      {"C counting loop through the index",
       "a.c",
       "void run(int *a, int n) {\n  for (int i = 0; i < n; i++) step(a[i]);\n}\n",
       1,
       "step",
       {"x"},
       "x"},
      {"an index alone is not an item",
       "a.c",
       "void run(int n) {\n  for (int i = 0; i < n; i++) step(i);\n}\n",
       1,
       "step",
       {"x"},
       kNone},
      {"Java enhanced for",
       "A.java",
       "void run(List<String> names) {\n  for (String s : names) greet(s);\n}\n",
       1,
       "greet",
       {"name"},
       "name"},
      {"a ';' before ' : ' falls back to the '=' test",
       "A.java",
       "void run(int[] a) {\n  for (int i = 0; i < (n > 0 ? n : 0); i++) f(a[i]);\n}\n",
       1,
       "f",
       {"x"},
       "x"},
      {"nested loops pick the innermost variable",
       "a.py",
       "def run(xs, ys):\n    for a in xs:\n        for b in ys:\n            f(a, b)\n",
       1,
       "f",
       {"p", "q"},
       "q"},
      {"Ruby block",
       "a.rb",
       "def run(xs)\n  xs.each { |x| f(x) }\nend\n",
       1,
       "f",
       {"item"},
       "item"},
      {"Ruby do block",
       "a.rb",
       "def run(xs)\n  xs.each do |x|\n    f(x)\n  end\nend\n",
       1,
       "f",
       {"item"},
       "item"},
      {"a block parameter '_' is dropped",
       "a.rb",
       "def run(xs)\n  xs.each { |_| f(_) }\nend\n",
       1,
       "f",
       {"item"},
       kNone},
      {"a '_' bound by for-in stays",
       "a.py",
       "def run(xs):\n    for _ in xs:\n        f(_)\n",
       1,
       "f",
       {"item"},
       "item"},
      {"nested brackets inside arguments",
       "a.py",
       "def run(xs):\n    for x in xs:\n        f(g(1, [2, 3]), {'k': 4}, x)\n",
       1,
       "f",
       {"a", "b", "c"},
       "c"},
      {"the argument has no parameter",
       "a.py",
       "def run(xs):\n    for x in xs:\n        f(1, 2, 3, x)\n",
       1,
       "f",
       {"a", "b"},
       kNone},
      {"no parameters known (not exported)",
       "a.py",
       "def run(xs):\n    for x in xs:\n        f(x)\n",
       1,
       "f",
       {},
       kNone},
      {"no call of the function",
       "a.py",
       "def run(xs):\n    for x in xs:\n        g(x)\n",
       1,
       "f",
       {"a"},
       kNone},
      {"a loop before the caller's line is outside the window",
       "a.py",
       "for x in xs:\n    pass\ndef run():\n    f(x)\n",
       3,
       "f",
       {"a"},
       kNone},
      {"the window's last line", "a.py", near_call, 1, "process", {"item"}, "item"},
      {"a call more than 80 lines below", "a.py", far_call, 1, "process", {"item"}, kNone},
      {"CRLF line breaks",
       "a.py",
       "def run(xs):\r\n    for x in xs:\r\n        f(x)\r\n",
       1,
       "f",
       {"a"},
       "a"},
      {"a caller line beyond the file",
       "a.py",
       "def run(xs):\n    for x in xs:\n        f(x)\n",
       9,
       "f",
       {"a"},
       kNone},
  };
  for (const Case& c : cases) {
    // A fresh folder per case keeps files apart, since many cases use the same file name.
    ScratchDir scratch;
    write_file(scratch.path() / c.file, c.source);
    // The search uses the caller's file and line; its name has no effect on the result.
    Caller caller{.name = "run", .file = c.file, .line = c.caller_line};
    EXPECT_EQ(find_batch_param(scratch.path(), caller, c.name, c.params), c.want) << c.what;
  }
}

TEST(FindBatchParam, GivesNothingForAFileItCannotRead) {
  ScratchDir scratch;
  // This source would give "a" if it were read, so an empty answer for it shows that the read was
  // refused.
  write_file(scratch.path() / "outside.py", "def run(xs):\n    for x in xs:\n        f(x)\n");
  // The root is a subfolder, which makes `../outside.py` a file that exists but lies outside the
  // root. `missing.py` covers a file that does not exist.
  std::filesystem::create_directories(scratch.path() / "repo");
  std::filesystem::path root = scratch.path() / "repo";
  for (const char* file : {"missing.py", "../outside.py"}) {
    Caller caller{.name = "run", .file = file, .line = 1};
    EXPECT_EQ(find_batch_param(root, caller, "f", {"a"}), kNone) << file;
  }
}

}  // namespace
}  // namespace zelvane::profile
