// The node helpers and the walk: children and ancestors read through the cursor agree with the
// runtime's own node functions, the walk's answers steer it, and a visit that throws frees the
// cursor (the sanitizer build checks that nothing leaks).
#include "syntax/syntax.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zelvane::syntax {
namespace {

struct Sample {
  Grammar grammar;
  const char* source;
};

// Sources with fields, anonymous tokens, comments, hidden repeat nodes and error nodes.
constexpr Sample kSamples[] = {
    {Grammar::Python, "import os  # c\ndef f(a, *b, c=1):\n    return [a, b, (c,)]\n"},
    {Grammar::Python, "x = [1, 2, 3 4 def (: 5, 6]\n"},
    {Grammar::TypeScript, "export { a as b } from 'm';\nclass K<T> { p?: T; m(x: T) {} }\n"},
    {Grammar::C, "struct s { int a, b : 1; };\nint f(int, ...);\n#include \"x.h\"\n"},
    {Grammar::Ruby, "class A < B\n  def m(*a) = a.map { |x| x * 2 }\nend\n"},
    {Grammar::Go, "package p\nfunc (r *R) F(a, b int) (int, error) { return a + b, nil }\n"},
};

std::vector<TSNode> every_node(TSNode root) {
  std::vector<TSNode> nodes;
  walk_preorder(root, [&](TSNode node) { nodes.push_back(node); });
  return nodes;
}

TEST(Syntax, ChildListingsAgreeWithTheRuntimesIndexing) {
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(sample.source);
    SyntaxTree tree = parse_source(sample.grammar, sample.source);
    for (TSNode node : every_node(tree.root())) {
      std::vector<TSNode> named = node_children(node);
      ASSERT_EQ(named.size(), ts_node_named_child_count(node));
      for (std::uint32_t i = 0; i < named.size(); ++i)
        EXPECT_TRUE(ts_node_eq(named[i], ts_node_named_child(node, i)));
      std::optional<TSNode> first = first_child_node(node);
      EXPECT_EQ(first.has_value(), !named.empty());
      if (first) {
        EXPECT_TRUE(ts_node_eq(*first, named.front()));
      }
      for (TSNode child : named) {
        std::optional<TSNode> of_kind = first_child_of_kind(node, node_kind(child));
        ASSERT_TRUE(of_kind);
        EXPECT_EQ(node_kind(*of_kind), node_kind(child));
        EXPECT_LE(ts_node_start_byte(*of_kind), ts_node_start_byte(child));
      }

      EXPECT_FALSE(child_by_field(node, "no_such_field"));
      std::vector<FieldChild> all = children_with_fields(node);
      ASSERT_EQ(all.size(), ts_node_child_count(node));
      for (std::uint32_t i = 0; i < all.size(); ++i) {
        EXPECT_TRUE(ts_node_eq(all[i].node, ts_node_child(node, i)));
        const char* field = ts_node_field_name_for_child(node, i);
        EXPECT_EQ(all[i].field, field != nullptr ? field : "");
        if (all[i].field.empty()) continue;
        // The field ids kept per language match the runtime's lookup by name, across grammars.
        std::optional<TSNode> first_by_field = child_by_field(node, all[i].field);
        TSNode runtime_first = ts_node_child_by_field_name(
            node, all[i].field.data(), static_cast<std::uint32_t>(all[i].field.size()));
        ASSERT_TRUE(first_by_field);
        EXPECT_TRUE(ts_node_eq(*first_by_field, runtime_first));
        std::vector<TSNode> by_field = children_by_field(node, all[i].field);
        EXPECT_TRUE(std::any_of(by_field.begin(), by_field.end(),
                                [&](TSNode n) { return ts_node_eq(n, all[i].node); }));
      }
    }
  }
}

// Every node below `start` in pre-order as a tree cursor stands on them, with its depth.
std::vector<std::pair<TSNode, std::size_t>> cursor_preorder(TSNode start) {
  std::vector<std::pair<TSNode, std::size_t>> nodes;
  Cursor cursor(start);
  std::size_t depth = 0;
  for (;;) {
    nodes.emplace_back(cursor.node(), depth);
    if (cursor.goto_first_child()) {
      ++depth;
      continue;
    }
    while (!cursor.goto_next_sibling()) {
      if (!cursor.goto_parent()) return nodes;
      --depth;
    }
  }
}

TEST(Syntax, TheWalkStandsOnTheNodesACursorWould) {
  // Aliased children, comments between tokens, hidden wrappers, interpolations, JSX and errors.
  std::vector<Sample> samples(std::begin(kSamples), std::end(kSamples));
  samples.insert(
      samples.end(),
      {
          {Grammar::TypeScript, "let a: Array<{ k?: string }> = [/* c */ x?.y, `t${z}`];\n"},
          {Grammar::Tsx, "const e = <A b=\"c\" {...d}>{f ? <g /> : 'h'}</A>;\n"},
          {Grammar::JavaScript, "o = { get p() { return 1 }, [q]: async function* () {} };\n"},
          {Grammar::Php, "<?php echo \"a{$b->c}\"; $d = fn($e) => $e ?? 1; ?>\n<p>x</p>\n"},
          {Grammar::Kotlin, "fun f(x: Int) = when (x) { 1 -> \"a$x\" else -> \"b\" }\n"},
          {Grammar::Swift, "let s = \"\\(a)\"; if case .b(let c) = d { }\n"},
          {Grammar::JavaScript, "function ( { [ 1, , 'a\n"},
      });
  // Nesting deeper than the frames a walk starts with, which it then grows.
  const std::string deep = "x = " + std::string(80, '[') + "1" + std::string(80, ']') + ";\n";
  samples.push_back({Grammar::JavaScript, deep.c_str()});
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.source);
    SyntaxTree tree = parse_source(sample.grammar, sample.source);
    std::vector<TSNode> starts = {tree.root()};
    for (TSNode child : node_children(tree.root()))
      starts.push_back(child);
    for (TSNode start : starts) {
      std::vector<std::pair<TSNode, std::size_t>> expected = cursor_preorder(start);
      std::vector<std::pair<TSNode, std::size_t>> walked;
      walk_preorder(start, [&](TSNode node, Ancestors ancestors) {
        walked.emplace_back(node, ancestors.size());
      });
      ASSERT_EQ(walked.size(), expected.size());
      for (std::size_t i = 0; i < walked.size(); ++i) {
        const auto& [node, depth] = walked[i];
        EXPECT_TRUE(ts_node_eq(node, expected[i].first)) << i;
        EXPECT_EQ(ts_node_symbol(node), ts_node_symbol(expected[i].first)) << i;
        EXPECT_EQ(ts_node_start_byte(node), ts_node_start_byte(expected[i].first)) << i;
        EXPECT_EQ(ts_node_start_point(node).row, ts_node_start_point(expected[i].first).row);
        EXPECT_EQ(ts_node_start_point(node).column, ts_node_start_point(expected[i].first).column);
        EXPECT_EQ(depth, expected[i].second) << i;
      }
    }
  }
}

TEST(Syntax, WalkAncestorsAreTheParentChain) {
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(sample.source);
    SyntaxTree tree = parse_source(sample.grammar, sample.source);
    walk_preorder(tree.root(), [&](TSNode node, Ancestors ancestors) {
      TSNode parent = ts_node_parent(node);
      for (std::size_t up = 0; up <= ancestors.size(); ++up) {
        EXPECT_TRUE(ts_node_eq(ancestor_in_walk(node, ancestors, up), parent)) << up;
        if (!ts_node_is_null(parent)) parent = ts_node_parent(parent);
      }
    });
    // Past the root of a walk that starts lower, the tree answers.
    TSNode inner = node_children(tree.root()).back();
    walk_named(inner, [&](TSNode node, Ancestors ancestors) {
      EXPECT_TRUE(ts_node_eq(ancestor_in_walk(node, ancestors, ancestors.size()), tree.root()));
      return Walk::Into;
    });
  }
}

TEST(Syntax, WalkAnswersSkipAndStop) {
  SyntaxTree tree = parse_source(Grammar::Python, "def f(a):\n    g(a)\nh(b)\n");
  std::string kinds;
  walk_named(tree.root(), [&](TSNode node) {
    kinds += std::string(node_kind(node)) + " ";
    return node_kind(node) == "function_definition" ? Walk::Skip : Walk::Into;
  });
  EXPECT_EQ(kinds,
            "module function_definition expression_statement call identifier argument_list "
            "identifier ");
  std::vector<std::string> identifiers;
  walk_preorder(tree.root(), [&](TSNode node) {
    if (node_kind(node) != "identifier") return Walk::Into;
    identifiers.emplace_back(tree.text(node));
    return identifiers.size() == 2 ? Walk::Stop : Walk::Into;
  });
  EXPECT_EQ(identifiers, (std::vector<std::string>{"f", "a"}));
}

TEST(Syntax, AVisitThatThrowsLeavesNothingBehind) {
  SyntaxTree tree = parse_source(Grammar::Python, "a = [[[1]]]\n");
  int visits = 0;
  EXPECT_THROW(walk_preorder(tree.root(),
                             [&](TSNode node, Ancestors) {
                               ++visits;
                               if (node_kind(node) == "integer")
                                 throw std::runtime_error("stop here");
                             }),
               std::runtime_error);
  EXPECT_GT(visits, 5);
}

TEST(Syntax, CountsErrorAndMissingNodes) {
  struct Case {
    Grammar grammar;
    const char* source;
    std::uint64_t errors;
  };
  for (const Case& c : std::initializer_list<Case>{
           {Grammar::Python, "def f(a):\n    return a\n", 0},
           {Grammar::TypeScript, "f(", 1},
           {Grammar::JavaScript, "let = ; let = ;", 2},
       }) {
    SyntaxTree tree = parse_source(c.grammar, c.source);
    EXPECT_EQ(count_syntax_errors(tree.root()), c.errors) << c.source;
  }
}

}  // namespace
}  // namespace zelvane::syntax
