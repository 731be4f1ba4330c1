// The node helpers and the walk: children and ancestors read through the cursor agree with the
// runtime's own node functions, the walk's answers steer it, and a visit that throws frees the
// cursor (the sanitizer build checks that nothing leaks).
#include "syntax/syntax.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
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

// The walk of `start` matches a cursor's pre-order: the nodes and their depths.
void expect_cursor_order(TSNode start) {
  std::vector<std::pair<TSNode, std::size_t>> expected = cursor_preorder(start);
  std::vector<std::pair<TSNode, std::size_t>> walked;
  walk_preorder(start, [&](TSNode node, Ancestors ancestors) {
    walked.emplace_back(node, ancestors.size());
  });
  ASSERT_EQ(walked.size(), expected.size());
  for (std::size_t i = 0; i < walked.size(); ++i) {
    EXPECT_TRUE(ts_node_eq(walked[i].first, expected[i].first)) << i;
    EXPECT_EQ(walked[i].second, expected[i].second) << i;
  }
}

TEST(Syntax, WalksInsideWalksAndOnSeveralThreadsStandWhereACursorDoes) {
  // Walks keep their memory for the next walks on their thread: a walk started inside another,
  // one after a walk deep enough not to be kept, and walks on threads side by side each stand
  // on their own nodes.
  std::string nested = "a = ";
  for (int i = 0; i < 3000; ++i)
    nested += "[";
  for (int i = 0; i < 3000; ++i)
    nested += "]";
  const std::string deep = nested + ";\n";
  auto check = [&] {
    for (const Sample& sample : kSamples) {
      SCOPED_TRACE(sample.source);
      SyntaxTree tree = parse_source(sample.grammar, sample.source);
      walk_preorder(tree.root(), [&](TSNode node) {
        expect_cursor_order(node);
        EXPECT_EQ(node_children(node).size(), ts_node_named_child_count(node));
      });
    }
    SyntaxTree tree = parse_source(Grammar::JavaScript, deep);
    expect_cursor_order(tree.root());
    SyntaxTree small = parse_source(Grammar::TypeScript, kSamples[2].source);
    expect_cursor_order(small.root());
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back(check);
  check();
  for (std::thread& thread : threads)
    thread.join();
}

TEST(Syntax, EnteredStepsStandWhereAWalkOverNamedNodesPasses) {
  // Every named node and every anonymous node with children, as `walk_named` passes them with
  // every visit going in, with the depth, named flag and symbol the runtime gives.
  struct Stop {
    TSNode node;
    std::size_t depth;
    bool named;
    TSSymbol symbol;
  };
  std::vector<Sample> samples(std::begin(kSamples), std::end(kSamples));
  samples.push_back({Grammar::Tsx, "const e = <A b=\"c\" {...d}>{f ? <g /> : 'h'}</A>; // x\n"});
  samples.push_back({Grammar::JavaScript, "function ( { [ 1, , 'a\n"});
  // Error nodes among aliased ones, whose kind and naming the steps read from the grammar's
  // tables.
  samples.push_back({Grammar::TypeScript, "class A { #p = ; get [x]( }\nlet { a: b, } = ;\n"});
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.source);
    SyntaxTree tree = parse_source(sample.grammar, sample.source);
    std::vector<Stop> expected;
    walk_preorder(tree.root(), [&](TSNode node, Ancestors ancestors) {
      if (ancestors.empty()) return Walk::Into;
      if (!ts_node_is_named(node) && ts_node_child_count(node) == 0) return Walk::Skip;
      expected.push_back({node, ancestors.size(), ts_node_is_named(node), ts_node_symbol(node)});
      return Walk::Into;
    });
    std::vector<Stop> stepped;
    TreeSteps steps;
    tree_steps_start(&steps, tree.root());
    Stop stop{};
    std::uint32_t depth = 0;
    while (tree_steps_next_entered(&steps, &stop.node, &depth, &stop.named, &stop.symbol)) {
      stop.depth = depth;
      stepped.push_back(stop);
    }
    tree_steps_free(&steps);
    ASSERT_EQ(stepped.size(), expected.size());
    for (std::size_t i = 0; i < stepped.size(); ++i) {
      EXPECT_TRUE(ts_node_eq(stepped[i].node, expected[i].node)) << i;
      EXPECT_EQ(stepped[i].depth, expected[i].depth) << i;
      EXPECT_EQ(stepped[i].named, expected[i].named) << i;
      EXPECT_EQ(stepped[i].symbol, expected[i].symbol) << i;
    }
  }
}

TEST(Syntax, FieldChildrenAreTheRuntimesForEveryFieldOfEveryNode) {
  // Every field id of the grammar asked of every node, the fields held by hidden children
  // (inherited) and by extras among them, next to the runtime's own lookup.
  std::vector<Sample> samples(std::begin(kSamples), std::end(kSamples));
  samples.push_back({Grammar::TypeScript,
                     "export default class A<T extends B = C> extends D implements E {\n"
                     "  @dec() static async *m<U>(this: A, [x, , y] = [], ...r: U[]): T {}\n"
                     "  get [k](): number { return a?.b!.c[d] ?? (e as F) satisfies G; }\n"
                     "}\nfor (const [k, v] of /* c */ m) if (k) { v = k ? 1 : 2; } else v++;\n"});
  samples.push_back({Grammar::Tsx, "const e = <A b=\"c\" {...d}>{f ? <g.h /> : 'h'}</A>;\n"});
  samples.push_back({Grammar::JavaScript, "function ( { [ 1, , 'a\n x = y => { z(; }\n"});
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.source);
    SyntaxTree tree = parse_source(sample.grammar, sample.source);
    const std::uint32_t fields = ts_language_field_count(ts_node_language(tree.root()));
    for (TSNode node : every_node(tree.root())) {
      for (TSFieldId id = 0; id <= fields + 1; ++id) {
        EXPECT_TRUE(
            ts_node_eq(tree_child_by_field_id(node, id), ts_node_child_by_field_id(node, id)))
            << ts_node_type(node) << " " << id;
      }
    }
  }
}

TEST(Syntax, FieldLookupsFollowTheNameWhereverItsTextLies) {
  // The field ids are kept per name text and grammar: the same name from different buffers, one
  // buffer holding different names in turn, and grammars taking turns all answer as the
  // runtime's lookup by name does.
  const std::vector<std::pair<Grammar, std::string>> sources = {
      {Grammar::TypeScript, "function f(a: number): string { return g(a); }\n"},
      {Grammar::Python, "def f(a):\n    return g(a)\n"},
      {Grammar::Go, "package p\nfunc f(a int) string { return g(a) }\n"},
      {Grammar::TypeScript, "class K { m(x) { return x.y; } }\n"},
  };
  const char* names[] = {"name",        "body",   "parameters", "function", "arguments",
                         "return_type", "result", "object",     "property", "no_such_field"};
  std::string buffer;
  for (int round = 0; round < 2; ++round) {
    for (const auto& [grammar, source] : sources) {
      SyntaxTree tree = parse_source(grammar, source);
      for (TSNode node : every_node(tree.root())) {
        for (const char* name : names) {
          const std::string copy(name);
          buffer.assign(name);
          const TSNode runtime =
              ts_node_child_by_field_name(node, name, static_cast<std::uint32_t>(copy.size()));
          for (std::string_view field :
               {std::string_view(name), std::string_view(copy), std::string_view(buffer)}) {
            std::optional<TSNode> found = child_by_field(node, field);
            ASSERT_EQ(found.has_value(), !ts_node_is_null(runtime)) << name;
            if (found) {
              EXPECT_TRUE(ts_node_eq(*found, runtime)) << name;
            }
          }
        }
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

TEST(Syntax, CountsCodeLinesPastBlanksOfEveryKind) {
  // ASCII blanks, the other ASCII white space, Unicode white space (no-break and ideographic
  // spaces) at either end, a zero-width space that is no white space, and block comments.
  struct Case {
    const char* text;
    std::uint64_t lines;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"a\n\tb\t\n  \n", 2},
           {"\v// c\n\f x \f\n", 1},
           {"\u00A0// c\u00A0\n\u3000x\u3000\n\u00A0\n", 1},
           {"x /* a\n  \u00A0 b */ \u3000\n*/\n", 2},
           {"/* a */ y\n/* b\n c \u00A0\n*/ z\n", 2},
           {"\u200Bx\n \u200B \n", 2},
           {"x\r\n\t\r\n", 1},
           {"* item\n*\n", 0},
       }) {
    EXPECT_EQ(count_code_lines(c.text, kSlashCommentMarkers), c.lines) << c.text;
  }
}

TEST(Syntax, BlockCommentCountsTellCommentsByEveryMarkerGiven) {
  // Markers beside "/*" that begin with other bytes, a marker whose bare form is a whole line,
  // an empty marker (every line a comment) and a blank one (whose bare form is empty).
  struct Case {
    std::vector<std::string_view> markers;
    const char* text;
    std::uint64_t lines;
  };
  const std::vector<Case> cases = {
      {{"/*", "#"}, "a\n# c\n#\n/* x */ b\n#/* y */\n", 2},
      {{"/*", "-- "}, "--\n-- x\n--x\n  -- y\n", 1},
      {{"/*", ""}, "a\nb /* c */\n\n", 0},
      {{"/*", " "}, "a\n \n b\n", 2},
      {{"/*", "*/", "* "}, "*/\n* x\n*\n*y\n/ z\n", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_code_lines(c.text, c.markers), c.lines) << c.text;
  }
}

}  // namespace
}  // namespace zelvane::syntax
