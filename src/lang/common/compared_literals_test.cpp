/*
 * Checks that compared_literals returns, in source order and without repeats, the constants one
 * function compares values against. A table drives the first test: each row's source is parsed,
 * the literals found at the row's line are written as compact JSON, and that text must equal the
 * expected text. The second test builds a long tuple and checks that the result stops at the cap,
 * keeping the earliest literals. On a table mismatch the syntax tree is printed too, because a
 * wrong answer often comes from a node shape the row's author did not expect.
 */
#include "lang/common/compared_literals.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <cstdlib>
#include <string>

#include "json/write.h"
#include "lang/lang.h"

namespace zelvane::lang {
namespace {

// One row of the table. `path` matters as well as `language`, since parse_file picks the
// TypeScript grammar from it; `line` is 1-based and names the function to read, by its first line
// or its decorator's.
struct Case {
  const char* name;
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
  // into a std::string and then released with free, not delete.
  char* text = ts_node_string(root);
  std::string copy(text);
  std::free(text);
  return copy;
}

// The rows pair literals that count with near misses that must not. In the TypeScript row, 7 is
// kept because `m.length == 7` compares it, while 5 and 0 are mere results. In the C row the 0 in
// the output comes from `strcmp(...) == 0`, and `-1L` is expected as the number -1. Two
// comparisons with 'ok' yield a single entry, and a line outside a function yields an empty array.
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

// Comparing serialized text makes the order, the number format and the difference between 16 and
// "16" part of the check, so `want` must be written without spaces.
TEST(ComparedLiterals, PerLanguage) {
  for (const Case& c : kCases) {
    const ParsedFile file = parse_file(c.language, c.path, c.source, true);
    const std::vector<json::Value> got = compared_literals(c.language, file, c.line);
    // EXPECT rather than ASSERT lets the remaining rows run after one fails, and the row's name in
    // the message tells which it was.
    EXPECT_EQ(json::to_string(json::Value(json::Array(got.begin(), got.end()))), c.want)
        << c.name << "\n"
        << tree_text(file.tree.root());
  }
}

// Forty distinct integers go in and the values 0 to 31 must come out, so the cap drops the tail
// instead of the head.
TEST(ComparedLiterals, AtMostTheCapFromOneFunction) {
  std::string source = "def f(x):\n    return x in (";
  // The loop leaves a comma after the last number, giving `(0, 1, ..., 39, )`, which Python
  // accepts as a tuple.
  for (int i = 0; i < 40; ++i)
    source += std::to_string(i) + ", ";
  source += ")\n";
  const ParsedFile file = parse_file(Language::Python, "m.py", source, true);
  const std::vector<json::Value> got = compared_literals(Language::Python, file, 1);
  // This has to be an ASSERT: front() and back() on an empty vector are undefined, so the test
  // must stop here if the size is wrong.
  ASSERT_EQ(got.size(), kComparedLiteralsCap);
  EXPECT_EQ(got.front(), json::Value(0));
  EXPECT_EQ(got.back(), json::Value(31));
}

}  // namespace
}  // namespace zelvane::lang
