#include "syntax/grammar.h"

#include <gtest/gtest.h>

namespace zelvane::syntax {
namespace {

struct Case {
  Grammar grammar;
  const char* source;
  const char* root_kind;
};

TEST(Grammar, EveryGrammarParsesASnippetWithoutErrors) {
  const Case cases[] = {
      {Grammar::Python, "def add(a, b):\n    return a + b\n", "module"},
      {Grammar::PowerShell, "function Add($a, $b) { return $a + $b }\n", "program"},
      {Grammar::Ruby, "def add(a, b)\n  a + b\nend\n", "program"},
      {Grammar::Php, "<?php\nfunction add($a, $b) { return $a + $b; }\n", "program"},
      {Grammar::Kotlin, "fun add(a: Int, b: Int): Int = a + b\n", "source_file"},
      {Grammar::C, "int add(int a, int b) { return a + b; }\n", "translation_unit"},
      {Grammar::CSharp, "class M { public static int Add(int a, int b) => a + b; }\n",
       "compilation_unit"},
      {Grammar::Go, "package m\n\nfunc Add(a, b int) int { return a + b }\n", "source_file"},
      {Grammar::Java, "class M { static int add(int a, int b) { return a + b; } }\n", "program"},
      {Grammar::Swift, "func add(_ a: Int, _ b: Int) -> Int { return a + b }\n", "source_file"},
      {Grammar::JavaScript, "export function add(a, b) { return a + b; }\n", "program"},
      {Grammar::TypeScript, "export function add(a: number, b: number): number { return a + b; }\n",
       "program"},
      {Grammar::Tsx, "export const View = (p: {n: number}) => <b>{p.n}</b>;\n", "program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(grammar_name(c.grammar));
    const SyntaxTree tree = parse_source(c.grammar, c.source);
    EXPECT_STREQ(ts_node_type(tree.root()), c.root_kind);
    EXPECT_FALSE(ts_node_has_error(tree.root()));
  }
}

TEST(Grammar, BrokenSourceStillParsesWithAnErrorNode) {
  const SyntaxTree tree = parse_source(Grammar::Python, "def (:\n");
  EXPECT_TRUE(ts_node_has_error(tree.root()));
  EXPECT_EQ(tree.text(tree.root()), "def (:\n");
}

}  // namespace
}  // namespace zelvane::syntax
