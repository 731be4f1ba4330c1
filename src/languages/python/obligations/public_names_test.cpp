/*
 * Feeds small Python sources to `python_public_names` and compares the outcome with expected text.
 * The helpers render exports, notes and error paths as one string per entry with its line number,
 * so a comparison covers label, position and order together. Most cases go through `read`, which
 * parses the text itself; one test instead records the nodes with `scan_python_facts` first and
 * requires both routes to agree. Expected line numbers count the newlines inside the source
 * literals, so inserting a line into a source shifts the numbers after it.
 */
#include "languages/python/obligations/public_names.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "languages/python/obligations/file_reader.h"

namespace zelvane::obligations::python {
namespace {

using Strings = std::vector<std::string>;

// Makes `pkg` the repository's own package: `from pkg.core import run` then counts as a local
// import just as a relative one does, while `os` and `json` stay foreign.
const LocalModules kLocal = {"pkg"};

// Renders `name | label | line`, with `-` for an export without a label, as functions and methods
// have. The order is kept, so the tests also pin how exports are sorted and merged.
Strings exports_of(const FileSurface& s) {
  Strings out;
  for (const SurfaceExport& e : s.exports)
    out.push_back(fmt::format("{} | {} | {}", e.name, e.detail.value_or("-"), e.line));
  return out;
}

Strings notes_of(const std::vector<LineNote>& notes) {
  Strings out;
  for (const LineNote& n : notes)
    out.push_back(fmt::format("{}: {}", n.line, n.text));
  return out;
}

// Renders `function | text | line`; code outside functions shows up under `(module)`.
Strings error_paths_of(const FileSurface& s) {
  Strings out;
  for (const ErrorPathSite& e : s.error_paths)
    out.push_back(fmt::format("{} | {} | {}", e.function, e.text, e.line));
  return out;
}

// The default path is an ordinary module. Tests of re-exports pass a path ending in `__init__.py`,
// because the file name alone switches the package rule on.
FileSurface read(std::string_view source, std::string_view path = "pkg/mod.py") {
  return python_public_names(path, source, kLocal);
}

// Must equal the reader's message word for word; the cases put the expected line number in front
// of it.
constexpr std::string_view kAllCaveat =
    "`__all__` is built or changed in a way the scan cannot follow, so the public names are "
    "taken from the names without a leading underscore";

// Each case checks which names survive and whether the caveat appears. A readable `__all__`
// overrides the underscore rule both ways: `_b` is exported and `c` is not. An unreadable one
// falls back to the underscore rule and adds the caveat at the first mention, even where that
// first statement was a plain list that a later method call changes.
TEST(PyPublicNames, DunderAllDecidesWhatIsPublic) {
  struct Case {
    std::string name;
    std::string source;
    Strings exports;
    Strings caveats;
  } cases[] = {
      {"listed private function, unlisted public one",
       "__all__ = ['a', '_b']\ndef a(): pass\ndef _b(): pass\ndef c(): pass\n",
       {"a | - | 2", "_b | - | 3"},
       {}},
      {"empty list", "__all__ = []\ndef a(): pass\nX = 1\nclass C: pass\n", {}, {}},
      {"appended",
       "__all__ = ['a']\n__all__ += ['x']\ndef a(): pass\nx = 1\n",
       {"a | - | 3", "x | value | 4"},
       {}},
      {"built from another list",
       "import base\nX = 1\n__all__ = base.__all__ + ['x']\n_y = 2\n",
       {"X | value | 2"},
       {fmt::format("3: {}", kAllCaveat)}},
      {"changed by a method, first mention reported",
       "__all__ = ['a']\nb = 1\n__all__.append('b')\n__all__.extend(['c'])\n",
       {"b | value | 2"},
       {fmt::format("1: {}", kAllCaveat)}},
      {"comprehension",
       "names = []\n__all__ = [n for n in names]\n",
       {"names | value | 1"},
       {fmt::format("2: {}", kAllCaveat)}},
      {"no __all__ at all", "def run(): pass\n_x = 1\n", {"run | - | 1"}, {}},
      {"mentioned only under the main guard",
       "def run(): pass\nif __name__ == '__main__':\n    print(__all__)\n",
       {"run | - | 1"},
       {}},
      {"attribute and keyword name are no mentions",
       "y = mod.__all__\nf(__all__=1)\n",
       {"y | value | 1"},
       {}},
      {"keyword value is a mention",
       "f(x=__all__)\nz = 1\n",
       {"z | value | 2"},
       {fmt::format("1: {}", kAllCaveat)}},
      {"listed name bound by an import or by nothing",
       "__all__ = ['tool', 'path', 'ghost']\nfrom .util import tool\nfrom os import path\n",
       {"ghost | listed in __all__ | 1", "tool | re-export | 2", "path | re-export | 3"},
       {}},
      {"listed name defined conditionally",
       "__all__ = ['fast']\nif HAVE_C:\n    def fast(): pass\n",
       {"fast | conditional definition | 3"},
       {}},
  };
  for (const Case& c : cases) {
    FileSurface s = read(c.source);
    // The case name is attached to both checks, because a failure inside the loop would not tell
    // which source produced it.
    EXPECT_EQ(exports_of(s), c.exports) << c.name;
    EXPECT_EQ(notes_of(s.caveats), c.caveats) << c.name;
  }
}

// Covers one source as a package's `__init__.py` and another as an ordinary module, since the same
// import is a re-export in the first and private use in the second.
TEST(PyPublicNames, ImportsReexportFromPackagesAndAlternatives) {
  FileSurface init = read(
      "import os.path\n"
      "import pkg.sub as s\n"
      "from .core import run\n"
      "from pkg.core import run as start\n"
      "from . import core\n"
      "from os import path as p\n"
      "from .models import *\n"
      "from os.path import *\n"
      "if TYPE_CHECKING:\n"
      "    from .types import Model\n"
      "X = 1\n"
      "from .a import X\n",
      "pkg/__init__.py");
  EXPECT_EQ(exports_of(init),
            (Strings{"s | re-export | 2", "run | re-export | 3", "start | re-export | 4",
                     "Model | re-export | 10", "X | re-export | 12"}));
  EXPECT_EQ(notes_of(init.star_reexports), (Strings{"7: .models"}));
  EXPECT_EQ(notes_of(init.caveats),
            (Strings{"8: `from os.path import *` re-exports names this scan does not list"}));

  FileSurface module = read(
      "from .core import run\n"
      "try:\n"
      "    from ._speedups import fast\n"
      "    from ._speedups import twice\n"
      "    from ._speedups import twice\n"
      "except ImportError:\n"
      "    from ._pure import fast\n"
      "try:\n"
      "    from ujson import dumps\n"
      "except ImportError:\n"
      "    from json import dumps\n");
  EXPECT_EQ(exports_of(module), (Strings{"fast | re-export | 7"}));

  // With a readable `__all__`, neither star import can add a public name, so the relative one is
  // not offered for following and the absolute one raises no caveat.
  FileSurface with_all = read("__all__ = ['x']\nfrom .models import *\nfrom os import *\nx = 1\n");
  EXPECT_TRUE(with_all.star_reexports.empty());
  EXPECT_TRUE(with_all.caveats.empty());
}

TEST(PyPublicNames, ModuleLevelBindings) {
  FileSurface s = read(
      "\n"
      "\n"
      "a = b = 1\n"
      "c, (d, *e) = t\n"
      "obj.x = 1\n"
      "m['k'] = 1\n"
      "size: int\n"
      "width: int = 3\n"
      "type Alias = list[int]\n"
      "if FLAG:\n"
      "    def render(): pass\n"
      "    LIMIT = 3\n"
      "    _private = 1\n"
      "    def __getattr__(name): pass\n"
      "def __getattr__(name): pass\n"
      "exec(code)\n"
      "builtins.exec(code)\n"
      "setattr(sys.modules[__name__], 'x', 1)\n"
      "setattr(obj, 'x', 1)\n"
      "globals()['x'] = 1\n"
      "globals().update(d)\n"
      "if __name__ == \"__main__\":\n"
      "    MAIN = 1\n"
      "if (__name__ == '__main__'):\n"
      "    PAREN = 1\n");
  // `obj.x` and `m['k']` change existing objects and give no entry, and `size: int` declares a
  // type without binding a value. Names inside `if FLAG` carry a conditional label and come after
  // the plain bindings; `_private` and the guarded `MAIN` are left out.
  EXPECT_EQ(exports_of(s), (Strings{
                               "a | value | 3",
                               "b | value | 3",
                               "c | value | 4",
                               "d | value | 4",
                               "e | value | 4",
                               "width | value | 8",
                               "Alias | value | 9",
                               "render | conditional definition | 11",
                               "LIMIT | conditional value | 12",
                               "PAREN | conditional value | 25",
                           }));
  const std::string dynamic =
      "the module's names are assigned dynamically (`globals()[...]`, "
      "`setattr(sys.modules[...])`): they are not listed";
  EXPECT_EQ(notes_of(s.caveats),
            (Strings{
                "14: a module-level `__getattr__` provides names that are not listed",
                "15: a module-level `__getattr__` provides names that are not listed",
                "16: `exec` runs code from a string at the module's level: the names it binds "
                "are not listed",
                "18: " + dynamic,
                "20: " + dynamic,
                "21: " + dynamic,
            }));
}

// Class members, and how they merge with the listing. `Config` has a method and so no entry of its
// own, while `Empty` has none and appears as a class. Nothing of `_Hidden` is reported, not even
// its attribute with a public name, because the class itself is not listed.
TEST(PyPublicNames, ClassesMethodsAndMembers) {
  FileSurface s = read(
      "class Config:\n"
      "    size: int\n"
      "    limit = depth = 3\n"
      "    _hidden = 1\n"
      "    load = None\n"
      "    class Inner: pass\n"
      "    class _Private: pass\n"
      "    def load(self): pass\n"
      "\n"
      "\n"
      "class Empty:\n"
      "    pass\n"
      "class _Hidden:\n"
      "    x = 1\n"
      "def helper(): pass\n");
  // `load` is both a method and a class attribute: one export at the method's position with the
  // attribute's label and line.
  EXPECT_EQ(exports_of(s), (Strings{
                               "helper | - | 15",
                               "Config.load | class attribute | 5",
                               "Empty | class | 11",
                               "Config.size | class attribute | 2",
                               "Config.limit | class attribute | 3",
                               "Config.depth | class attribute | 3",
                               "Config.Inner | nested class | 6",
                           }));
}

// Gathers deliberate failures: raises, exits and argument parser errors, each with the function it
// belongs to. The source mixes them with calls that must stay unreported.
TEST(PyPublicNames, ErrorPaths) {
  FileSurface s = read(
      "import argparse, os, sys\n"
      "parser = argparse.ArgumentParser()\n"
      "raise SystemExit('top')\n"
      "def load():\n"
      "    raise ValueError(\"bad\")\n"
      "class Store:\n"
      "    raise TypeError('in body')\n"
      "    def load(self):\n"
      "        try:\n"
      "            pass\n"
      "        except OSError:\n"
      "            raise\n"
      "def outer():\n"
      "    def inner():\n"
      "        raise KeyError(\n"
      "            'split',\n"
      "            'lines')\n"
      "    class Local:\n"
      "        def go(self):\n"
      "            other = sub.add_parser('run')\n"
      "            other.error('x')\n"
      "def exits(code):\n"
      "    sys.exit()\n"
      "    sys.exit(None)\n"
      "    sys.exit(0)\n"
      "    sys.exit(00)\n"
      "    sys.exit(1)\n"
      "    sys.exit('fatal')\n"
      "    exit(2)\n"
      "    quit(code)\n"
      "    os._exit(3)\n"
      "    sys.exit(main(sys.exit(4)))\n"
      "    parser.error('missing input')\n"
      "    stranger.error('no')\n");
  EXPECT_EQ(error_paths_of(s), (Strings{
                                   "(module) | raise SystemExit('top') | 3",
                                   "load | raise ValueError(\"bad\") | 5",
                                   "(module) | raise TypeError('in body') | 7",
                                   "Store.load | raise | 12",
                                   "inner | raise KeyError( 'split', 'lines') | 15",
                                   "Local.go | other.error('x') | 21",
                                   "exits | sys.exit(00) | 26",
                                   "exits | sys.exit(1) | 27",
                                   "exits | sys.exit('fatal') | 28",
                                   "exits | exit(2) | 29",
                                   "exits | quit(code) | 30",
                                   "exits | os._exit(3) | 31",
                                   "exits | sys.exit(main(sys.exit(4))) | 32",
                                   "exits | sys.exit(4) | 32",
                                   "exits | parser.error('missing input') | 33",
                               }));
}

// Dynamic loads are reported as gaps, at module level and inside functions alike.
TEST(PyPublicNames, DynamicImports) {
  FileSurface s = read(
      "import importlib\n"
      "importlib.import_module(\"plugins.csv\")\n"
      "importlib.import_module(name)\n"
      "def f():\n"
      "    return __import__(  'x',\n"
      "        fromlist=[])\n"
      "import_module()\n");
  EXPECT_EQ(notes_of(s.gaps),
            (Strings{
                "2: `importlib.import_module(\"plugins.csv\")` loads a module by name: it is not "
                "followed",
                "3: `importlib.import_module(...)` loads a module whose name is not a literal: it "
                "is not read",
                "5: `__import__( 'x', fromlist=[])` loads a module by name: it is not followed",
                "7: `import_module(...)` loads a module whose name is not a literal: it is not "
                "read",
            }));
}

// Two readers can run into the depth limit, the `__all__` mention check and the error path walk,
// yet the file must carry a single gap for it.
TEST(PyPublicNames, DeepNestingGivesOneCaveat) {
  std::string source;
  // Indents each `if` one space more than the last, giving 300 nested blocks with the raise at the
  // bottom, well past the limit of 256.
  for (int i = 0; i < 300; ++i)
    source += std::string(i, ' ') + "if x:\n";
  source += std::string(300, ' ') + "raise E()\n";
  FileSurface s = read(source);
  // The `__all__` mention test meets the depth first, at the top-level statement.
  ASSERT_EQ(s.gaps.size(), 1u);
  EXPECT_EQ(s.gaps[0].text, "the file nests deeper than 256 levels: the part below is not read");
  EXPECT_EQ(s.gaps[0].line, 1u);
  // The only raise lies below the limit, so it is not read; the gap is what tells the user about
  // it.
  EXPECT_TRUE(s.error_paths.empty());

  std::string expression = "x = " + std::string(400, '(') + "1" + std::string(400, ')') + "\n";
  FileSurface deep_expression = read(expression + "def f():\n    raise E()\n");
  ASSERT_EQ(deep_expression.gaps.size(), 1u);
  EXPECT_EQ(deep_expression.gaps[0].line, 1u);
  EXPECT_EQ(error_paths_of(deep_expression), (Strings{"f | raise E() | 3"}));
}

// Guards the shortcut taken with recorded nodes: it skips mention checks that the plain route
// makes, and that must not change any result. It also checks the recorded list itself, since
// readers rely on its parents and depths.
TEST(PyPublicNames, RecordedNodesGiveTheReadingOfTheTree) {
  Strings sources = {
      "import importlib\n__all__ = ['f'] + extra\ndef f():\n    raise ValueError('no')\n"
      "importlib.import_module(name)\n",
      "def f():\n    if x:\n        raise E()\nclass C:\n    def m(self): raise E()\n",
      "from . import a\nx = 1\n",
  };
  // Nesting that crosses the depth the `__all__` mention check reaches, with and without a
  // mention of `__all__`.
  for (int depth = 248; depth <= 258; ++depth) {
    // The statement and the assignment take depths 1 and 2, so the innermost value lies at `depth`
    // + 3. At 253 parentheses that is 256, the last depth at which the shortcut applies; at 254 it
    // is 257 and the full check returns. The range covers both sides of that border.
    std::string nested = std::string(depth, '(') + "1" + std::string(depth, ')');
    sources.push_back("x = " + nested + "\ndef f():\n    raise E()\n");
    sources.push_back("__all__ = ['f']\nx = " + nested + "\ndef f(): pass\n");
  }
  // Joins all parts of a result into one list for a single comparison. The `--` separators make a
  // note that moved from one part to the next show up as a difference.
  auto rendered = [](const FileSurface& s) {
    Strings out = exports_of(s);
    for (const Strings& part :
         {notes_of(s.caveats), notes_of(s.star_reexports), notes_of(s.gaps), error_paths_of(s)}) {
      out.push_back("--");
      out.insert(out.end(), part.begin(), part.end());
    }
    out.push_back(fmt::format("{} syntax errors", s.syntax_errors));
    return out;
  };
  // Each node's parent is the tree's, found at its place in the list; a list carried from one
  // file to the next, as each reading thread of the scan keeps one, records what a new one does.
  auto same_nodes = [](const PyTreeNodes& a, const PyTreeNodes& b) {
    // Passing both end iterators makes lists of different length unequal, instead of comparing
    // only a common beginning.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const PyTreeNode& x, const PyTreeNode& y) {
                        return ts_node_eq(x.node, y.node) && x.parent == y.parent &&
                               x.depth == y.depth && x.named == y.named && x.kind == y.kind;
                      });
  };
  // Lives across the loop on purpose. When the next source is scanned it still holds nodes of a
  // tree already destroyed, so the scan has to replace its contents before anything reads them.
  PyTreeNodes carried;
  for (const std::string& source : sources) {
    SCOPED_TRACE(source.substr(0, 60));
    // Must stay alive as long as the nodes are used, because a `TSNode` refers into its tree. Both
    // lists are filled from this same tree, which `ts_node_eq` needs in order to find their nodes
    // equal.
    syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Python, source);
    PyTreeNodes nodes;
    scan_python_facts("pkg/__init__.py", tree, nullptr, &nodes);
    EXPECT_EQ(rendered(python_public_names("pkg/__init__.py", tree, kLocal, &nodes)),
              rendered(python_public_names("pkg/__init__.py", tree, kLocal)));
    // Stops here on an empty list, since the next check reads its first element.
    ASSERT_FALSE(nodes.empty());
    EXPECT_EQ(nodes.front().parent, kNoParentNode);
    // Starts at 1 because the root has no parent to look up.
    for (std::size_t i = 1; i < nodes.size(); ++i) {
      // A parent is recorded before its children, so its index is smaller. The assertion also
      // protects the lookups below, which use that index to reach into the list.
      ASSERT_LT(nodes[i].parent, i);
      EXPECT_TRUE(ts_node_eq(nodes[nodes[i].parent].node, ts_node_parent(nodes[i].node)));
      EXPECT_EQ(nodes[i].depth, nodes[nodes[i].parent].depth + 1);
    }
    // The second scan writes into the list left over from the previous source; any leftover entry
    // would make it differ from the fresh `nodes`.
    scan_python_facts("pkg/__init__.py", tree, nullptr, &carried);
    EXPECT_TRUE(same_nodes(carried, nodes));
  }
}

// The broken `def` must not cost the file its other names. Only the export in front of the error
// is checked by name, because what is recovered after it depends on the parser. An empty file
// counts as valid Python, with no errors.
TEST(PyPublicNames, SyntaxErrorsAreCountedAndTheRestIsRead) {
  FileSurface s = read("def ok(): pass\ndef broken(:\n    pass\nVALUE = 1\n");
  EXPECT_GT(s.syntax_errors, 0u);
  EXPECT_FALSE(s.exports.empty());
  EXPECT_EQ(s.exports.front().name, "ok");
  EXPECT_EQ(read("").syntax_errors, 0u);
}

}  // namespace
}  // namespace zelvane::obligations::python
