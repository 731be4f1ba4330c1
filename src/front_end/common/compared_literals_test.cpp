/*
 * Checks which literals are gathered from a function's source, with short snippets in the
 * supported languages as input. Tables of cases feed loops that parse each snippet, ask for the
 * literals of the function at a given line, and compare the result with the expected one as
 * compact JSON text, so the order and the absence of repeats are tested along with the values. The
 * cross-file cases first write a small package to a scratch directory and hand over an object that
 * opens its files. The last test calls the regular-expression reader directly, with no parsing.
 */
#include "front_end/common/compared_literals.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <cstdlib>
#include <string>

#include "front_end/front_end.h"
#include "json/write.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::front_end {
namespace {

// One snippet and what its function is compared with. The rows below fill the fields by position,
// so a field added or moved here must be added or moved in each row too.
struct Case {
  const char* name;
  // JavaScript rows use `Language::Ts` as well and differ from the TypeScript ones only by the
  // `.js` ending of their path.
  Language language;
  const char* path;
  const char* source;
  std::uint32_t line;
  // The literals as a compact JSON array.
  const char* want;
};

// The tree as an S-expression, shown when a case fails.
std::string tree_text(TSNode root) {
  // Tree-sitter allocates this string with malloc and leaves it to the caller, so it is copied
  // into a `std::string` and then released with `free`, not `delete`.
  char* text = ts_node_string(root);
  std::string copy(text);
  std::free(text);
  return copy;
}

// The rows pair literals that must be found with ones that must not. In the second, `n == -3`
// gives -3, sign included, while the returned "not compared" is absent. `'ok'`, compared twice,
// appears once. In Kotlin's `when`, "yes" belongs to an entry's result and is left out. The C row
// gives "GET" from `strcmp`, 0 from the `== 0` after it, then 42, and -1 from `-1L`. The row with
// `x === 0` and `1 / x` also expects negative zero, which JSON has no distinct integer for, hence
// the `$num` object.
const Case kCases[] = {
    {"python membership in a tuple", Language::Python, "m.py",
     "def requires_body(method):\n"
     "    return method in (\"POST\", \"PUT\", \"PATCH\")\n",
     1, R"(["POST","PUT","PATCH"])"},
    {"python equality, lists, match arms and prefix tests", Language::Python, "m.py",
     "def f(x, n):\n"
     "    if x == \"a\" or \"b\" != x:\n"
     "        return 1\n"
     "    if n == -3 or n not in [1, 2.5]:\n"
     "        return 2\n"
     "    match x:\n"
     "        case \"m\" | \"n\":\n"
     "            return 3\n"
     "    if x.upper().startswith(\"PRE\"):\n"
     "        return 4\n"
     "    return \"not compared\"\n",
     1, R"(["a","b",-3,1,2.5,"m","n","PRE"])"},
    {"python bytes, f-strings and escapes are left out", Language::Python, "m.py",
     "def f(x):\n"
     "    return x == b\"raw\" or x == f\"{x}y\" or x == \"a\\n\" or x == 'ok' or x == 'ok'\n",
     1, R"(["ok"])"},
    {"python decorated function, from its decorator's line", Language::Python, "m.py",
     "@cache\n"
     "def f(x):\n"
     "    return x == \"d\"\n",
     1, R"(["d"])"},
    {"python only the function asked for", Language::Python, "m.py",
     "def a(x):\n"
     "    return x == \"one\"\n"
     "\n"
     "def b(x):\n"
     "    return x == \"two\"\n",
     4, R"(["two"])"},
    {"python a line outside every function", Language::Python, "m.py",
     "LIMIT = 3\n"
     "def a(x):\n"
     "    return x == \"one\"\n",
     1, "[]"},
    {"typescript switch, strict equality, includes and startsWith", Language::Ts, "m.ts",
     "export function kind(m: string): number {\n"
     "  switch (m) {\n"
     "    case \"GET\": return 1;\n"
     "    case \"HEAD\": return 2;\n"
     "  }\n"
     "  if (m === \"POST\" || [\"PUT\", \"PATCH\"].includes(m)) return 3;\n"
     "  if (m.startsWith(\"X-\")) return 4;\n"
     "  return m.length == 7 ? 5 : 0;\n"
     "}\n",
     1, R"(["GET","HEAD","POST","PUT","PATCH","X-",7])"},
    {"javascript arrow function and a set's has", Language::Ts, "m.js",
     "const f = (x) => x !== 'a' && new Set(['b']).has(x) && x + 'c';\n", 1, R"(["a","b"])"},
    {"javascript -0 beside a compared 0", Language::Ts, "m.js",
     "const f = (x) => x === 0 && 1 / x < 0;\n", 1, R"([0,{"$num":"-0"}])"},
    {"java equals both ways, Set.of and switch labels", Language::Java, "M.java",
     "class M {\n"
     "  static boolean requiresBody(String method) {\n"
     "    return \"POST\".equals(method) || method.equals(\"PUT\")\n"
     "        || Set.of(\"PATCH\", \"PROPPATCH\").contains(method);\n"
     "  }\n"
     "  static int code(int n) {\n"
     "    switch (n) { case 1: return 10; case -2: return 20; default: return 0; }\n"
     "  }\n"
     "}\n",
     2, R"(["POST","PUT","PATCH","PROPPATCH"])"},
    {"java switch labels only, not the arms' bodies", Language::Java, "M.java",
     "class M {\n"
     "  static int code(int n) {\n"
     "    switch (n) { case 1: return 10; case -2: return 20; default: return 0; }\n"
     "  }\n"
     "}\n",
     2, "[1,-2]"},
    {"kotlin expression body with in listOf", Language::Kotlin, "M.kt",
     "fun requiresRequestBody(method: String) =\n"
     "    method == \"POST\" || method == \"PUT\" || method in listOf(\"PATCH\")\n",
     1, R"(["POST","PUT","PATCH"])"},
    {"kotlin when conditions, not the entries' results", Language::Kotlin, "M.kt",
     "fun permits(method: String): Boolean = when (method) {\n"
     "  \"GET\", \"HEAD\" -> false\n"
     "  \"OPTIONS\" -> \"yes\".isEmpty()\n"
     "  else -> method.startsWith(\"X\")\n"
     "}\n",
     1, R"(["GET","HEAD","OPTIONS","X"])"},
    {"go switch cases, HasPrefix and a hex number", Language::Go, "m.go",
     "package p\n"
     "\n"
     "import \"strings\"\n"
     "\n"
     "func Kind(m string, n int) int {\n"
     "\tswitch m {\n"
     "\tcase \"GET\", `HEAD`:\n"
     "\t\treturn 1\n"
     "\t}\n"
     "\tif strings.HasPrefix(m, \"X-\") || n == 0x10 {\n"
     "\t\treturn 2\n"
     "\t}\n"
     "\treturn 0\n"
     "}\n",
     5, R"(["GET","HEAD","X-",16])"},
    {"ruby when, %w include? and equality", Language::Ruby, "m.rb",
     "def kind(m)\n"
     "  case m\n"
     "  when \"GET\", \"HEAD\" then 1\n"
     "  end\n"
     "  return 2 if %w[PUT PATCH].include?(m) || m == 'DELETE'\n"
     "  0\n"
     "end\n",
     1, R"(["GET","HEAD","PUT","PATCH","DELETE"])"},
    {"php in_array, match conditions and identity", Language::Php, "m.php",
     "<?php\n"
     "function kind($m) {\n"
     "  if (in_array($m, ['PUT', \"PATCH\"], true)) return 1;\n"
     "  return match ($m) { 'GET', 'HEAD' => 2, default => 0 } + ($m === \"X\" ? 3 : 0);\n"
     "}\n",
     2, R"(["PUT","PATCH","GET","HEAD","X"])"},
    {"c strcmp and case labels", Language::C, "m.c",
     "int kind(const char *m, int n) {\n"
     "  if (strcmp(m, \"GET\") == 0) return 1;\n"
     "  switch (n) { case 42: return 2; case -1L: return 3; }\n"
     "  return 0;\n"
     "}\n",
     1, R"(["GET",0,42,-1])"},
};

TEST(ComparedLiterals, PerLanguage) {
  for (const Case& c : kCases) {
    const ParsedFile file = parse_file(c.language, c.path, c.source, true);
    // Takes the language and the parsed file, where `collect_compared_literals` takes a tree and a
    // `LiteralSyntax`, so a row also exercises the node kinds chosen for its language.
    const std::vector<json::Value> got = compared_literals(c.language, file, c.line);
    // The vector is wrapped in a JSON array and written out so that one string holds the values,
    // their order and their kinds, and a failure prints both sides readably.
    EXPECT_EQ(json::to_string(json::Value(json::Array(got.begin(), got.end()))), c.want)
        << c.name << "\n"
        << tree_text(file.tree.root());
  }
}

// Forty literals exceed the cap of 32, and the test pins down which ones survive: the first in
// source order.
TEST(ComparedLiterals, AtMostTheCapFromOneFunction) {
  std::string source = "def f(x):\n    return x in (";
  // The numbers must differ from one another, since repeats are dropped before they could fill the
  // cap. The comma left after 39 is valid in a Python tuple.
  for (int i = 0; i < 40; ++i)
    source += std::to_string(i) + ", ";
  source += ")\n";
  const ParsedFile file = parse_file(Language::Python, "m.py", source, true);
  const std::vector<json::Value> got = compared_literals(Language::Python, file, 1);
  // Asserted rather than expected, because `front()` and `back()` below are undefined on an empty
  // vector.
  ASSERT_EQ(got.size(), kComparedLiteralsCap);
  EXPECT_EQ(got.front(), json::Value(0));
  // With 0 to 39 in the source and 32 kept, the last one is 31. A change of the cap changes this
  // number, and a cap of 40 or more also needs a longer loop above.
  EXPECT_EQ(got.back(), json::Value(31));
}

// What a body is written with, per language: numbers in any comparison or sum, character
// literals with their neighbours (range bounds), a helper's literals, regex pieces, division.
struct BodyCase {
  const char* name;
  Language language;
  const char* path;
  const char* source;
  std::uint32_t line;
  // The numbers and the texts as compact JSON arrays, and whether it divides.
  const char* numbers;
  // Texts are expected in the order found, with a whole string ahead of the pieces taken from it:
  // the Python pattern row lists the pattern itself, then "_" and the class samples.
  const char* texts;
  bool divides;
};

// In the Go row, the bound U+FF61 gives itself, U+FF60 and U+FF62, and '%' from `half` gives "%",
// "$" and "&". Its numbers are 0, 12 and 2 from `Width`, then 3 and 1 from `half`; the 2 of `n /
// 2` is already there. A repetition gives a sample at its upper count and one longer: `x{2,5}`
// yields five and six x's besides the single "x". In the C wrapper row the chosen function has no
// literal of its own, so everything comes from `cmp`.
const BodyCase kBodyCases[] = {
    {"go: a rune range bound, a length limit and a helper's literal", Language::Go, "w.go",
     "package w\n"
     "func Width(s string) int {\n"
     "  n := 0\n"
     "  for _, r := range s {\n"
     "    if '\\uFF61' <= r && r <= '\\uFF9F' { n += half(r) } else if len(s) < 12 { n += 2 }\n"
     "  }\n"
     "  return n / 2\n"
     "}\n"
     "func half(r rune) int { if r == '%' { return 3 }; return 1 }\n",
     2, "[0,12,2,3,1]",
     "[\"\xef\xbd\xa1\",\"\xef\xbd\xa0\",\"\xef\xbd\xa2\",\"\xef\xbe\x9f\",\"\xef\xbe\x9e\","
     "\"\xef\xbe\xa0\",\"%\",\"$\",\"&\"]",
     true},
    {"c: a one-line wrapper reaches the comparator it calls", Language::C, "c.c",
     "static int cmp(const char *a, const char *b) { return *a == '~' ? 128 : 0; }\n"
     "int compare(const char *a, const char *b) { return cmp(a, b); }\n",
     2, "[128,0]", "[\"~\",\"}\",\"\x7f\"]", false},
    {"ts: a regex literal's classes, runs and counts", Language::Ts, "r.ts",
     "export function f(s: string): boolean {\n"
     "  return /^v[0-9]+\\.\\d{3}$/.test(s) && s.startsWith(\"v2\");\n"
     "}\n",
     1, "[3]",
     "[\"v\",\"/\",\"0\",\"9\",\":\",\".\",\"\xd9\xa3\",\"\xef\xbc\x91\",\"000\","
     "\"0000\",\"v2\"]",
     false},
    {"python: a pattern string's classes, its escapes read", Language::Python, "p.py",
     "import re\n"
     "def f(s):\n"
     "    return re.match(r\"\\w+_\\s\", s) and len(s) % 4 == 0\n",
     2, "[4,0]",
     "[\"\\\\w+_\\\\s\",\"_\",\"a\",\"Z\",\"\xc3\xa9\",\"\xc3\x9f\",\" \",\"\\t\",\"\\n\","
     "\"\xc2\xa0\"]",
     true},
    {"java: a character literal and a negative number", Language::Java, "A.java",
     "class A {\n"
     "  static int f(String s, int n) { return s.indexOf('+') > -1 ? n : n * 7; }\n"
     "}\n",
     2, "[-1,7]", R"(["+","*",","])", false},
    // A bound the JDK names is a number of the body all the same, negated where it is; another
    // field is not.
    {"java: the bounds the JDK names", Language::Java, "B.java",
     "class B {\n"
     "  static boolean f(long n, int r) {\n"
     "    return n > Integer.MAX_VALUE || n < -Short.MAX_VALUE || r > Character.MAX_RADIX\n"
     "        || r < this.lowest;\n"
     "  }\n"
     "}\n",
     2, "[2147483647,-32767,36]", "[]", false},
    {"kotlin: the bounds the JDK names", Language::Kotlin, "B.kt",
     "fun f(n: Long, r: Int): Boolean =\n"
     "    n < Int.MIN_VALUE || n > Long.MAX_VALUE || r !in "
     "Character.MIN_RADIX..Character.MAX_RADIX"
     " || r == other.MAX_VALUE\n",
     1, "[-2147483648,9223372036854775807,2,36]", "[]", false},
    {"ruby: a regex literal and a prefix test", Language::Ruby, "r.rb",
     "def f(s)\n"
     "  s.start_with?(\"ab\") && s =~ /x{2,5}/\n"
     "end\n",
     1, "[2,5]", R"(["ab","x","xxxxx","xxxxxx"])", false},
    // A set of characters handed to `tr`, `strspn` or `strchr`: each character is one the code
    // treats apart; a string handed to another call stays whole.
    {"ruby: the characters of a helper's tr set", Language::Ruby, "s.rb",
     "def f(s)\n"
     "  code(s.upcase) + s.center(4, \"xy\")\n"
     "end\n"
     "def code(c)\n"
     "  c.tr! \"AH\xc3\xa9\", \"012\"\n"
     "end\n",
     1, "[4]", "[\"xy\",\"AH\xc3\xa9\",\"A\",\"H\",\"\xc3\xa9\",\"012\",\"0\",\"1\",\"2\"]", false},
    {"php: the characters of a strspn set", Language::Php, "s.php",
     "<?php\nfunction f($s) {\n"
     "  return strspn($s, '+-') + strlen(str_repeat('ab', 2));\n}\n",
     2, "[2]", R"(["+-","+","-","ab"])", false},
    {"c: the characters of a strchr set", Language::C, "s.c",
     "#include <string.h>\n"
     "int f(int c) { return strchr(\"~.\", c) != 0; }\n",
     2, "[0]", R"(["~.","~","."])", false},
};

TEST(BodyLiterals, PerLanguage) {
  for (const BodyCase& c : kBodyCases) {
    const ParsedFile file = parse_file(c.language, c.path, c.source, true);
    // No helper files are passed, so these cases reach only functions defined in the snippet
    // itself.
    const BodyLiterals got = body_literals(c.language, file, c.line);
    json::Array texts;
    for (const std::string& text : got.texts)
      texts.emplace_back(text);
    EXPECT_EQ(json::to_string(json::Value(json::Array(got.numbers.begin(), got.numbers.end()))),
              c.numbers)
        << c.name << "\n"
        << tree_text(file.tree.root());
    // `texts` is built anew for each case and not read after this, so it can be moved into the
    // JSON value.
    EXPECT_EQ(json::to_string(json::Value(std::move(texts))), c.texts) << c.name;
    EXPECT_EQ(got.divides, c.divides) << c.name;
  }
}

TEST(BodyLiterals, UsesOfNamesInTheFunctionsText) {
  const ParsedFile file = parse_file(Language::Php, "f.php",
                                     "<?php\nfunction f($s, $xs) {\n"
                                     "  return strlen($s) + count($xs) + $xs->total;\n}\n",
                                     true);
  const BodyLiterals got = body_literals(Language::Php, file, 2);
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The declaration reads as a call of its own name, which no table of uses holds.
  EXPECT_EQ(got.calls, (Pairs{{"f", "s"}, {"strlen", "s"}, {"count", "xs"}}));
  // `$xs->total` is recorded without its `$`, as (xs, total); the calls on `$s` and `$xs` do not
  // count as members.
  EXPECT_EQ(got.members, (Pairs{{"xs", "total"}}));
}

// A helper imported from another file of the package gives its literals, as one of the same file
// does, and so do the helpers it calls there, three calls deep in all; a package file that only
// imports the name again is passed through, and an outside package is not read.
TEST(BodyLiterals, HelpersImportedFromOtherFilesOfThePackage) {
  // A small package on disk, and the function in it to start from.
  struct CrossCase {
    const char* name;
    Language language;
    // Pairs of a path relative to the package's root and the file's text.
    std::vector<std::pair<const char*, const char*>> files;
    // Must be one of the paths in `files`, as the test reads this file back from the scratch
    // directory.
    const char* path;
    std::uint32_t line;
    const char* numbers;
    const char* texts;
  };
  // In the first case `check` calls `safe`, which calls `deep`, which calls `deeper`: three calls,
  // so 'yy' is expected, while 'zz' in `deepest` is a fourth call away and is not. `safe` is found
  // under its defined name `isSafe`, and 128 comes through the imported constant `LIMIT`. The
  // class `[a-c]` gives its bounds and their outer neighbours, "`" and "d". In the second, 0x1100
  // and 0x7f appear as 4352 and 127. In the third, `names` is reached through `__init__.py`, which
  // only imports it from `data.py`.
  const CrossCase cases[] = {
      {"ts: a regex of a helper from ./util.js, whose source is util.ts",
       Language::Ts,
       {{"src/index.ts",
         "import { isSafe as safe, LIMIT } from './util.js'\n"
         "import { other } from 'outside'\n"
         "import tagged from './tag'\n"
         "export function check(s: string): boolean {\n"
         "  return safe(s) && s.length < LIMIT && tagged(s)\n"
         "}\n"},
        {"src/tag.ts", "export default function isTag(s) { return s !== 'DEF' }\n"},
        {"src/util.ts",
         "import { deep } from './deep'\n"
         "export const LIMIT = 128\n"
         "export function isSafe(s: string) { return /^[a-c]+%/.test(s) || deep(s) }\n"},
        {"src/deep.ts",
         "export function deep(s) { return deeper(s) === 'x' }\n"
         "function deeper(s) { return deepest(s) + 'yy' }\n"
         "function deepest(s) { return 'zz' }\n"}},
       "src/index.ts",
       4,
       "[128]",
       R"(["`","a","c","d","%","DEF","x","w","y","yy"])"},
      {"js: destructured require",
       Language::Ts,
       {{"lib/index.js",
         "const { widths: w } = require('./table')\n"
         "const narrow = require('./narrow')\n"
         "function width(c) { return narrow(c) ? 1 : w(c) }\n"
         "module.exports = { width }\n"},
        {"lib/table.js",
         "function widths(c) { return c >= 0x1100 ? 2 : 1 }\nmodule.exports = { widths }\n"},
        {"lib/narrow.js", "module.exports = function isNarrow(c) { return c < 0x7f }\n"}},
       "lib/index.js",
       3,
       "[1,4352,2,127]",
       "[]"},
      {"python: a sibling module, a relative import and a package that imports again",
       Language::Python,
       {{"pkg/core.py",
         "from .rules import limit\n"
         "from pkg import names\n"
         "def check(s):\n"
         "    return len(s) < limit(s) and s not in names()\n"},
        {"pkg/rules.py", "def limit(s):\n    return 12 if s.startswith('~') else 40\n"},
        {"pkg/__init__.py", "from .data import names\n"},
        {"pkg/data.py", "def names():\n    return ('CON', 'NUL')\n"}},
       "pkg/core.py",
       3,
       "[12,40]",
       "[\"~\",\"}\",\"\x7f\",\"CON\",\"NUL\"]"},
  };
  for (const CrossCase& c : cases) {
    // Declared inside the loop so that each case has a scratch directory object of its own, alive
    // until its checks are done.
    testing::ScratchDir scratch;
    for (const auto& [path, text] : c.files)
      testing::write_file(scratch.path() / path, text);
    const std::string source = testing::read_file(scratch.path() / c.path);
    const ParsedFile file = parse_file(c.language, c.path, source, true);
    // Rooted at the directory the files were written under, since imports are looked up by paths
    // relative to the package's root. It must outlive the collection, which is given only a
    // pointer to it.
    HelperFiles helpers(c.language, scratch.path());
    const BodyLiterals got = body_literals(c.language, file, c.line, &helpers);
    json::Array texts;
    for (const std::string& text : got.texts)
      texts.emplace_back(text);
    EXPECT_EQ(json::to_string(json::Value(json::Array(got.numbers.begin(), got.numbers.end()))),
              c.numbers)
        << c.name;
    EXPECT_EQ(json::to_string(json::Value(std::move(texts))), c.texts) << c.name;
    // Without the package's files, only the function's own file is read.
    const BodyLiterals alone = body_literals(c.language, file, c.line);
    // Fewer literals in total must come back when no helper files are given. This shows that the
    // result above really depended on the other files, and that a case whose literals all sit in
    // its first file would prove nothing.
    EXPECT_LT(alone.numbers.size() + alone.texts.size(), got.numbers.size() + got.texts.size())
        << c.name;
  }
}

TEST(BodyLiterals, NoneOutsideAFunctionAndWhereTheLanguageReadsNone) {
  // The file does hold a number, so an empty result shows that module-level code is not read in
  // place of a missing function.
  const ParsedFile file = parse_file(Language::Python, "m.py", "X = 5\n", true);
  EXPECT_TRUE(body_literals(Language::Python, file, 1).numbers.empty());
}

TEST(RegexPatternTexts, ClassesRangesRunsAndCounts) {
  std::vector<std::int64_t> counts;
  // The leading `^` of the class does not change what is listed: `x-z` still gives its bounds x
  // and z with w and { just outside, then "_". `\d` gives 0, 9 and two non-ASCII digits, and
  // `{2,4}` adds runs of four and five zeros.
  const std::vector<std::string> got = regex_pattern_texts("ab[^x-z_]\\d{2,4}c", counts);
  // The class sample repeated as often as the braces allow, and once more.
  const std::vector<std::string> want = {"ab", "w",      "x",      "z",    "{",     "_", "0",
                                         "9",  "\u0663", "\uff11", "0000", "00000", "c"};
  EXPECT_EQ(got, want);
  // Both ends of the braces are reported, lower first, though only the upper one sets the lengths
  // of the repeated samples.
  EXPECT_EQ(counts, (std::vector<std::int64_t>{2, 4}));

  // Read verbosely, a pattern over several lines leaves its blanks and comments out.
  counts.clear();
  // `M{0,2}` gives "M", then two and three of it. The group and its `|` split the rest into "CM"
  // and "D", with no joined run, and the word after `#` yields nothing. `counts` is emptied before
  // this call because the same vector was filled by the first one.
  EXPECT_EQ(regex_pattern_texts("\n  ^ M{0,2}  # thousands\n  (CM|D)\n", counts),
            (std::vector<std::string>{"M", "MM", "MMM", "CM", "D"}));
}

}  // namespace
}  // namespace zelvane::front_end
