/*
 * Runs the Python front end on short sources written in the tests and on files of its test data
 * folder, and compares what comes back with expected values. Tests of the scan and the listings
 * pass source text or one parsed tree to the functions and read the result field by field. Two
 * tests hold a cheaper function against its fuller counterpart on the same tree, so the pair must
 * stay in step. Import classification runs on a table of paths and indices built in memory, and
 * the dataclass descriptions are compared as one text with a stored golden file.
 */
#include "languages/python/front/front_end.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "support/golden.h"

namespace zelvane::front_end {
namespace {

using testing::expect_golden;
using testing::read_source_file;

// Ends in a slash because the tests append a bare file name to it.
constexpr std::string_view kData = "src/languages/python/front/testdata/";

// A module belongs to the declared distribution that ships it, under whichever spelling.
TEST(Python, DeclaredOwnerOfAnImportedModule) {
  // Nothing here fits `pil` or `requests`, so those two cases must give none instead of a near
  // match.
  const std::set<std::string> declared = {"python-dateutil", "pyyaml", "gitpython",     "configobj",
                                          "beautifulsoup4",  "click",  "markdown-it-py"};
  // `imported` is already in the form an outside import has: lower case with "-" for "_", so the
  // module `markdown_it` appears as "markdown-it".
  struct Case {
    std::string_view imported;
    std::optional<std::string> want;
  };
  // The list's type is spelled out because a range-for cannot deduce `Case` from nested braces
  // alone.
  for (const Case& c : std::initializer_list<Case>{{"click", "click"},
                                                   {"dateutil", "python-dateutil"},
                                                   {"yaml", "pyyaml"},
                                                   {"git", "gitpython"},
                                                   {"markdown-it", "markdown-it-py"},
                                                   {"validate", "configobj"},
                                                   {"bs4", "beautifulsoup4"},
                                                   {"pil", std::nullopt},
                                                   {"requests", std::nullopt}})
    EXPECT_EQ(python_declared_owner(c.imported, declared), c.want) << c.imported;
}

TEST(Python, DataclassesGolden) {
  std::string out;
  // Each entry owns its strings, so the loop does not depend on the file's text, which is a
  // temporary of the range expression.
  for (const DataclassEntry& e :
       python_dataclass_types(read_source_file(std::string(kData) + "dataclasses.py"))) {
    // One line per dataclass in source order, so a changed order shows up as well as a changed
    // description. `is_object` is not written, so a change in it alone leaves this text the same.
    out += fmt::format("{}: {}\n", e.name, e.description);
  }
  expect_golden(std::string(kData) + "dataclasses.txt", out);
}

TEST(Python, EmptyAndUnparsableFiles) {
  // Empty text counts as parsable: the overload taking text must return an empty result here and
  // not throw.
  model::FileRisks empty = python_scan_file("");
  EXPECT_EQ(empty.loc, 0u);
  EXPECT_TRUE(empty.imports.empty());
  EXPECT_TRUE(empty.risk_lines.empty());
  auto [functions, classes] = python_list_functions("e.py", "");
  EXPECT_TRUE(functions.empty());
  EXPECT_TRUE(classes.empty());
  // Of the four lines, the comment and the blank one do not count. `x = 1` and `y = 2  # c` do,
  // which gives 2: a trailing comment does not take a line out of the count, nor does an indent
  // Python itself would reject.
  EXPECT_EQ(python_scan_file("x = 1\n# c\n\n  y = 2  # c\n").loc, 2u);
}

TEST(Python, ImportsAloneMatchTheRiskScan) {
  // Every form of import, at the top, in a body, broken, and with comments among the names.
  constexpr std::string_view kSource =
      "import os, sys as system\n"
      "import xml.dom.minidom  # note\n"
      "from . import sibling\n"
      "from .. import parent as p\n"
      "from .pkg.mod import (a,  # first\n"
      "    b as c)\n"
      "from json import *\n"
      "def f():\n"
      "    import re\n"
      "    class K:\n"
      "        from collections import OrderedDict\n"
      "from broken import\n"
      "import\n";
  // Both functions read this one tree, so a difference can only come from how each walks it.
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Python, std::string(kSource));
  std::vector<model::ImportRef> alone = python_scan_imports(tree);
  std::vector<model::ImportRef> scanned = python_scan_file(tree).imports;
  // Stops the test on unequal sizes, since the loop below uses one index for both lists.
  ASSERT_EQ(alone.size(), scanned.size());
  // Keeps two equally short lists from passing. The well-formed statements name ten things: os,
  // sys, xml.dom.minidom, sibling, parent, a, b, `*`, re and OrderedDict. A lower bound leaves
  // open what the two broken lines add.
  ASSERT_GE(alone.size(), 10u);
  for (std::size_t i = 0; i < alone.size(); ++i) {
    EXPECT_EQ(alone[i].specifier, scanned[i].specifier) << i;
    EXPECT_EQ(alone[i].from_name, scanned[i].from_name) << i;
  }
}

TEST(Python, NamesOnlyListingMatchesTheFullOne) {
  // The test data, and a module with private, decorated, special and broken definitions.
  std::vector<std::pair<std::string, std::string>> files;
  // The first of each pair serves as the path given to both listings, the second as the source.
  for (std::string_view name : {"exports.py", "dunder_all.py", "syntax_error.py", "risks.py"})
    files.emplace_back(name, read_source_file(std::string(kData) + std::string(name)));
  files.emplace_back("__main__.py",
                     "import functools\n"
                     "def run(argv): pass\n"
                     "def _private(): pass\n"
                     "@functools.cache\n"
                     "def cached(x): return x\n"
                     "class Box(Base):\n"
                     "    size = 1\n"
                     "    def __init__(self, n): self.n = n\n"
                     "    def __len__(self): return 1\n"
                     "    def _hidden(self): pass\n"
                     "    @property\n"
                     "    def area(self): return 1\n"
                     "    async def fetch(self): pass\n"
                     "    def grow(self, by): return Box(by)\n"
                     "class Broken:\n"
                     "    def __init__:\n"
                     "        pass\n"
                     "class _Hidden:\n"
                     "    def shown(self): pass\n"
                     "def half(:\n"
                     "run([])\n");
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Python, text);
    // Read once and handed to both listings, because the names-only one has no overload that reads
    // `__all__` itself. It is none for a module without one.
    std::optional<std::vector<std::string>> all = python_dunder_all(tree.root(), tree.source());
    auto [functions, classes] = python_list_functions(name, tree, all);
    auto [fn_names, class_names] = python_list_function_names(name, tree, all);
    // A failed ASSERT leaves the whole test, so the files after this one are then not compared.
    ASSERT_EQ(fn_names.size(), functions.size());
    for (std::size_t i = 0; i < functions.size(); ++i) {
      EXPECT_EQ(fn_names[i].name, functions[i].name);
      // The line tells apart two definitions that share a name.
      EXPECT_EQ(fn_names[i].line, functions[i].line);
    }
    ASSERT_EQ(class_names.size(), classes.size());
    for (std::size_t i = 0; i < classes.size(); ++i) {
      EXPECT_EQ(class_names[i].name, classes[i].name);
      EXPECT_EQ(class_names[i].line, classes[i].line);
      // Methods are matched by position too, so their counts must agree before they are indexed.
      ASSERT_EQ(class_names[i].methods.size(), classes[i].methods.size());
      for (std::size_t m = 0; m < classes[i].methods.size(); ++m) {
        EXPECT_EQ(class_names[i].methods[m].name, classes[i].methods[m].name);
        EXPECT_EQ(class_names[i].methods[m].line, classes[i].methods[m].line);
      }
    }
  }
}

TEST(Python, DeeplyNestedSourceDoesNotExhaustTheStack) {
  // Thousands of nested brackets, in a module-level value and in a function body, would overflow
  // the stack of a walk that recursed once per level without a limit.
  std::string deep = "x = " + std::string(3000, '(') + "1" + std::string(3000, ')') + "\n";
  deep += "def f(a):\n    return " + std::string(5000, '[') + "a" + std::string(5000, ']') + "\n";
  model::FileRisks r = python_scan_file(deep);
  // The assignment, the `def` line and the `return` line: nesting adds no lines.
  EXPECT_EQ(r.loc, 3u);
  // What is listed for `f` is left open; the point is that the call returns and invents no class.
  auto [functions, classes] = python_list_functions("deep.py", deep);
  (void)functions;
  EXPECT_TRUE(classes.empty());
  // Builds `list[` 2000 times, then `int`, then 2000 closing brackets, far past the 64 levels up
  // to which annotations are followed.
  std::string annotation;
  for (int i = 0; i < 2000; ++i)
    annotation += "list[";
  annotation += "int" + std::string(2000, ']');
  // Only a non-empty text is required, as the empty text is what an empty annotation gives.
  EXPECT_FALSE(python_type_text(annotation).empty());
}

TEST(Python, TypeTexts) {
  // The cases fix some easily missed rules: a union gets parentheses only as an array's element
  // ("(int | string)[]" but "int | string[]"), a dict becomes a Record only with string keys,
  // `float` turns into "number" while `int` stays, and quotes around a forward reference are
  // dropped.
  struct Case {
    const char* annotation;
    const char* want;
  } cases[] = {
      {"Optional[str]", "string | undefined"},
      {"int | None", "int | undefined"},
      {"typing.List[int]", "int[]"},
      {"list[int | str]", "(int | string)[]"},
      {"List", "unknown[]"},
      {"dict[str, float]", "Record<string, number>"},
      {"dict[int, str]", "dict"},
      {"Dict", "Dict"},
      {"Literal[\"a\", 'b']", "'a' | 'b'"},
      {"tuple[int, str]", "tuple"},
      {"'Node'", "Node"},
      {"Callable[[int], str]", "(...args: unknown[]) => unknown"},
      {"Union[int, List[str]]", "int | string[]"},
      {"", ""},
      {"bytes", "pybytes"},
      {"pathlib.Path", "pypath"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(python_type_text(c.annotation), c.want) << c.annotation;
  // The comma inside "[b, c]" and the one inside "(d, e)" do not split, so five names give three
  // parts.
  EXPECT_EQ(split_top_level("a, [b, c], (d, e)", ','),
            (std::vector<std::string>{"a", "[b, c]", "(d, e)"}));
}

// A parameter becomes "number" only where its use rules out other types. `b * 2` could repeat a
// string or list and `d % 2` could format a string, so both stay "unknown"; `a + 1`, `c * 2.0`,
// `math.sqrt(e)` and `g > 3` settle it. `h` has a default and is left alone.
TEST(Python, NumericInference) {
  auto [functions, classes] =
      python_list_functions("n.py",
                            "def f(a, b, c, d, e, g, h=None):\n"
                            "    x = a + 1\n    y = b * 2\n    z = c * 2.0\n    w = d % 2\n    q = "
                            "math.sqrt(e)\n    if g > 3: pass\n"
                            "    return h\n");
  // Must hold before `functions[0]` is read below.
  ASSERT_EQ(functions.size(), 1u);
  std::vector<std::string> types;
  for (const model::Param& p : functions[0].params)
    types.push_back(p.ts_type);
  EXPECT_EQ(types, (std::vector<std::string>{"number", "unknown", "number", "unknown", "number",
                                             "number", "unknown"}));
}

TEST(Python, ReturnsOfClassedValuesStayInPython) {
  auto [functions, classes] =
      python_list_functions("shapes.py",
                            "import enum, typing\n"
                            "from collections import namedtuple\n"
                            "from dataclasses import dataclass\n"
                            "class Point(typing.NamedTuple):\n    x: int\n    y: int\n"
                            "class Point3(Point):\n    pass\n"
                            "Pair = namedtuple('Pair', 'a b')\n"
                            "class Color(enum.IntEnum):\n    RED = 1\n"
                            "@dataclass(frozen=True)\nclass Box:\n    w: int\n"
                            "class Plain:\n    pass\n"
                            "def point() -> Point:\n    return Point(1, 2)\n"
                            "def deeper() -> 'Point3':\n    return Point3(1, 2)\n"
                            "def pairs() -> list[Pair]:\n    return []\n"
                            "def color() -> Optional[Color]:\n    return Color.RED\n"
                            "def box() -> Box:\n    return Box(1)\n"
                            "def plain() -> Plain:\n    return Plain()\n"
                            "def points() -> int:\n    return 1\n"
                            "def bare():\n    return Point(1, 2)\n");
  // Keyed by function name, with an empty text for a function that has no blocker.
  std::map<std::string, std::string> notes;
  for (const model::ExportedFn& f : functions)
    notes[f.name] = f.blocker.value_or("");
  const std::string tail = ", whose class does not cross into Rust: the caller would get back ";
  EXPECT_EQ(notes["point"],
            "returns `Point`, a named tuple" + tail + "a plain tuple without its field names");
  // `Point3` is a named tuple only through its base `Point`, and its annotation is quoted; the
  // note still names the class as annotated.
  EXPECT_EQ(notes["deeper"],
            "returns `Point3`, a named tuple" + tail + "a plain tuple without its field names");
  // The class is found inside `list[...]`, and `Pair` is made by a `namedtuple` call, not a class
  // statement.
  EXPECT_EQ(notes["pairs"],
            "returns `Pair`, a named tuple" + tail + "a plain tuple without its field names");
  EXPECT_EQ(notes["color"],
            "returns `Color`, an enum" + tail + "the member's value instead of the member");
  EXPECT_EQ(notes["box"], "returns `Box`, a dataclass" + tail + "a dict of its fields");
  // A plain class, an annotation that only holds a longer word, and no annotation at all.
  EXPECT_EQ(notes["plain"], "");
  EXPECT_EQ(notes["points"], "");
  // The body returns a `Point`, but the note is drawn from the annotation alone.
  EXPECT_EQ(notes["bare"], "");
}

TEST(Python, ImportClassification) {
  model::ProjectSources sources;
  // With `src_dir` set to "src", modules are looked up below `src/`, so `app.core` means
  // `src/app/core.py`.
  sources.packages = {{.name = "app", .dir = "", .src_dir = "src"}};
  std::vector<std::string> paths = {
      "src/app/__init__.py", "src/app/core.py",   "src/app/sub/deep.py",
      "scripts/tool.py",     "scripts/helper.py", "one/util.py",
      "two/util.py",         "lone.py",           "requests/x.py"};
  model::FileTable files;
  // A file's index is its position in `paths`, and the numbers in the ImportInternal values below
  // rely on it: 0 is `src/app/__init__.py`, 4 is `scripts/helper.py`, 7 is `lone.py`. Insert new
  // paths at the end.
  for (std::size_t i = 0; i < paths.size(); ++i)
    files[paths[i]] = i;
  PythonImportContext context = python_import_context(files, sources);
  auto kind = [&](std::string_view importer, std::string_view import) {
    return python_import_kind(importer, import, files, context);
  };
  using model::ImportExternal;
  using model::ImportInternal;
  using model::ImportStandard;
  using model::ImportUnknown;
  // A lone dot names the importer's own package, hence its `__init__.py`.
  EXPECT_EQ(kind("src/app/core.py", "."), model::ImportKind(ImportInternal{0}));
  // The first dot is `src/app/sub`, the second `src/app`, which holds `core.py`.
  EXPECT_EQ(kind("src/app/sub/deep.py", "..core"), model::ImportKind(ImportInternal{1}));
  // Four dots climb to the project folder, where no `core.py` is listed.
  EXPECT_EQ(kind("src/app/sub/deep.py", "....core"), model::ImportKind(ImportUnknown{}));
  // A relative import cannot name an outside package, so a missing target is unknown and not
  // external.
  EXPECT_EQ(kind("src/app/sub/deep.py", ".missing"), model::ImportKind(ImportUnknown{}));
  EXPECT_EQ(kind("scripts/tool.py", "app.core"), model::ImportKind(ImportInternal{1}));
  // Found in the importer's own folder, `scripts`.
  EXPECT_EQ(kind("scripts/tool.py", "helper"), model::ImportKind(ImportInternal{4}));
  EXPECT_EQ(kind("scripts/tool.py", "sys"), model::ImportKind(ImportStandard{}));
  // `google` is a namespace shared by many distributions, so the second part is kept in the
  // package name.
  EXPECT_EQ(kind("lone.py", "google.protobuf.message"),
            model::ImportKind(ImportExternal{"google.protobuf"}));
  EXPECT_EQ(kind("lone.py", "yaml"), model::ImportKind(ImportExternal{"yaml"}));
  // Only the top-level part is kept, in lower case and with "-" for "_".
  EXPECT_EQ(kind("lone.py", "My_Package.x"), model::ImportKind(ImportExternal{"my-package"}));
  // Two listed files are called `util.py`, neither beside the importer, so the import is not
  // pinned to one of them, nor taken for an outside package.
  EXPECT_EQ(kind("lone.py", "util"), model::ImportKind(ImportUnknown{}));
  // The project has a folder `requests` without an `__init__.py`: no module to resolve to, yet
  // enough to keep the name from counting as an outside package.
  EXPECT_EQ(kind("lone.py", "requests"), model::ImportKind(ImportUnknown{}));
  EXPECT_EQ(kind("src/app/core.py", "lone"), model::ImportKind(ImportInternal{7}));
}

}  // namespace
}  // namespace zelvane::front_end
