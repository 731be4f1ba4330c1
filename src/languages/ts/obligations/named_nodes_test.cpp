/*
 * Checks that the stored list of named nodes and a walk over the syntax tree hand out the same
 * nodes, kinds and ancestors in the same order. The helpers turn each visit into a line of text,
 * so a whole traversal can be compared as one vector of strings. The tests run them over a listed
 * and a walked form of the same tree, on sound, broken, deeply nested and very large sources, and
 * with visits that skip children or stop early.
 */
#include "languages/ts/obligations/named_nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "syntax/grammar.h"

namespace zelvane::obligations::ts {
namespace {

// "kind@start" for each node `for_each_named_node` hands out.
std::vector<std::string> visited(const TsNamedNodes& nodes) {
  std::vector<std::string> out;
  for_each_named_node(nodes, [&](TSNode node) {
    // The start byte tells apart nodes of the same kind, and a mismatch shows where in the source
    // it lies.
    out.push_back(std::string(syntax::node_kind(node)) + "@" +
                  std::to_string(ts_node_start_byte(node)));
  });
  return out;
}

// The same from `for_each_named_node_and_kind`, spelled with the kind it hands out, which must
// be the node's own.
std::vector<std::string> visited_with_kinds(const TsNamedNodes& nodes) {
  std::vector<std::string> out;
  for_each_named_node_and_kind(nodes, [&](TSNode node, std::string_view kind) {
    // Compared at each visit, so a kind shifted against its node is reported even before the
    // vectors are compared.
    EXPECT_EQ(kind, syntax::node_kind(node));
    out.push_back(std::string(kind) + "@" + std::to_string(ts_node_start_byte(node)));
  });
  return out;
}

std::vector<std::string> walked(TSNode root) {
  // `ts_walked_nodes` leaves `kept` false, which forces the tree walk whatever the size of the
  // source.
  return visited(ts_walked_nodes(root));
}

std::string label(TSNode node) {
  return std::string(syntax::node_kind(node)) + "@" + std::to_string(ts_node_start_byte(node));
}

// "kind@start < parent < ... < root" for each node handed out with its ancestors.
std::vector<std::string> with_ancestors(const TsNamedNodes& nodes) {
  std::vector<std::string> out;
  walk_named_nodes(nodes, [&](TSNode node, syntax::Ancestors ancestors) {
    std::string line = label(node);
    // Ancestors come outermost first, so reading them backwards puts the direct parent next to the
    // node.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
      line += " < " + label(*it);
    out.push_back(line);
    return syntax::Walk::Into;
  });
  return out;
}

// The same, from `syntax::walk_named` itself.
std::vector<std::string> walked_with_ancestors(TSNode root) {
  std::vector<std::string> out;
  // Calls the tree walk directly, so the expected ancestry does not pass through the code under
  // test.
  syntax::walk_named(root, [&](TSNode node, syntax::Ancestors ancestors) {
    std::string line = label(node);
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
      line += " < " + label(*it);
    out.push_back(line);
    return syntax::Walk::Into;
  });
  return out;
}

TEST(NamedNodes, ListedNodesAreTheNodesAWalkVisitsInTheSameOrder) {
  // Anonymous tokens with children (template strings, JSX) and comments are where a list and a
  // walk could part.
  const std::string code =
      "// lead\nimport x, { y as z } from \"m\";\n"
      "const t = `a${x + `b${y}`}c`;\n"
      "export default function f(a = 1, ...rest) { return <div id={a}>{rest}</div>; }\n"
      "class C { #p = 1; get q() { return this.#p; } }\n";
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Tsx, code);
  TsNamedNodes listed = ts_named_nodes(tree.root(), code.size());
  // Without a kept list `visited` would fall back to the tree walk, and the comparison below would
  // only set the walk against itself.
  ASSERT_TRUE(listed.kept);
  std::vector<std::string> expected = walked(tree.root());
  EXPECT_EQ(visited(listed), expected);
  EXPECT_EQ(expected.front(), "program@0");
  // A walk from a node below the root starts at that node.
  TSNode statement = ts_node_named_child(tree.root(), 2);
  // The size only decides whether to list, so passing that of the whole file for a smaller subtree
  // does no harm.
  EXPECT_EQ(visited(ts_named_nodes(statement, code.size())), walked(statement));

  // The ancestors each node is handed with are the ones the walk hands it.
  std::vector<std::string> expected_ancestry = walked_with_ancestors(tree.root());
  EXPECT_EQ(with_ancestors(listed), expected_ancestry);
  EXPECT_EQ(with_ancestors(ts_walked_nodes(tree.root())), expected_ancestry);
  // Depths count from the node the list was built from, so the ancestry ends at the statement and
  // not at the program.
  EXPECT_EQ(with_ancestors(ts_named_nodes(statement, code.size())),
            walked_with_ancestors(statement));
}

TEST(NamedNodes, KindsHandedOutAreTheNodesOwn) {
  // Aliased names (property and type identifiers), an error and a token the parser made up.
  const std::string code =
      "type T = { a: U };\nobj.prop = { short, [computed]: 1 };\n"
      "let broken = (1 + ;\nfunction open() { return x";
  for (syntax::Grammar grammar :
       {syntax::Grammar::TypeScript, syntax::Grammar::Tsx, syntax::Grammar::JavaScript}) {
    syntax::SyntaxTree tree = syntax::parse_source(grammar, code);
    TsNamedNodes listed = ts_named_nodes(tree.root(), code.size());
    ASSERT_TRUE(listed.kept);
    // The two vectors are parallel and are indexed together by the readers.
    ASSERT_EQ(listed.kinds.size(), listed.list.size());
    std::vector<std::string> expected = walked(tree.root());
    EXPECT_EQ(visited_with_kinds(listed), expected);
    EXPECT_EQ(visited_with_kinds(ts_walked_nodes(tree.root())), expected);
    // Makes sure the sample really holds an error node, whose symbol lies past the name table and
    // whose kind is therefore asked from the node itself.
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                            [](const std::string& line) { return line.starts_with("ERROR@"); }));
    // Likewise for an aliased name, whose kind is the alias and not the name of the rule behind
    // it.
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](const std::string& line) {
      return line.starts_with("property_identifier@");
    }));
  }
}

TEST(NamedNodes, ListsOfBrokenAndDeepSourcesAreTheWalksNodes) {
  // Each grammar on sources the parser has to mend: errors, missing tokens, stray brackets,
  // JSX in a file that may not hold it, and a deep nesting.
  std::string deep = "x = ";
  // Each of the 100 rounds opens an array, an object and a parenthesis, and the second loop closes
  // them in reverse order, so this source is deep but well formed.
  for (int i = 0; i < 100; ++i)
    deep += "[{a: (";
  deep += "1";
  for (int i = 0; i < 100; ++i)
    deep += ")}]";
  const std::vector<std::string> sources = {
      "let broken = (1 + ;\nfunction open(a: { return x",
      "}{)(][ export { from } let = ; `${`${",
      "const el = <div id={a}>{b}<K n={c} /></div>; </p>",
      "class C { #p; get [k]() { return #p in this } } @d enum E { A = `x${1}` }",
      "if (a { b( ; } else",
      deep,
      "",
  };
  for (syntax::Grammar grammar :
       {syntax::Grammar::TypeScript, syntax::Grammar::Tsx, syntax::Grammar::JavaScript}) {
    for (const std::string& code : sources) {
      // Names the source in a failure message; 30 characters keep the deep one readable.
      SCOPED_TRACE(code.substr(0, 30));
      syntax::SyntaxTree tree = syntax::parse_source(grammar, code);
      TsNamedNodes listed = ts_named_nodes(tree.root(), code.size());
      // Holds for the empty source too: the root is still listed, as the only node or the first.
      ASSERT_TRUE(listed.kept);
      EXPECT_EQ(visited_with_kinds(listed), walked(tree.root()));
      // Broken sources matter here because the list rebuilds ancestors from stored depths, and one
      // wrong depth would misplace a parent.
      EXPECT_EQ(with_ancestors(listed), walked_with_ancestors(tree.root()));
      for (std::size_t i = 0; i < listed.list.size(); ++i)
        ASSERT_EQ(listed.kinds[i], syntax::node_kind(listed.list[i])) << i;
    }
  }
}

TEST(NamedNodes, AWalkOverTheListLeavesOutAndStopsWhereTheTreeWalkDoes) {
  const std::string code =
      "const t = `a${f(x, `b${g(y)}`)}c`;\n"
      "function f(a) { return h(a, [1, 2]) + <div id={k(a)}>{a}</div>; }\n"
      "class C { m() { return this.n(1); } }\n"
      "let last = z;\n";
  // The TSX grammar is needed for the JSX inside `f`.
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Tsx, code);
  TsNamedNodes listed = ts_named_nodes(tree.root(), code.size());
  ASSERT_TRUE(listed.kept);
  // Each case: the kind whose children are left out, and the kind the walk stops at.
  for (const auto& [skip, stop] :
       std::vector<std::pair<std::string, std::string>>{{"call_expression", ""},
                                                        {"template_substitution", ""},
                                                        {"jsx_expression", "class_body"},
                                                        {"arguments", "lexical_declaration"},
                                                        {"program", ""}}) {
    // No node has an empty kind, so a case with an empty `stop` runs to its end. With
    // `lexical_declaration` the walk ends at its second node, the `const t` statement. With
    // `program` skipped, the list jumps from index 0 to the end of the root's range and only the
    // root is visited.
    SCOPED_TRACE(skip + " / " + stop);
    // Takes the walker as a parameter so that one recording visit, with the same skip and stop
    // answers, drives each kind of walk.
    auto run = [&](auto&& walker) {
      std::vector<std::string> out;
      walker([&](TSNode node, syntax::Ancestors ancestors) {
        std::string line = label(node);
        for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
          line += " < " + label(*it);
        // Recorded before the answer is chosen, so the node that stops the walk or has its
        // children left out still appears in the output.
        out.push_back(line);
        std::string_view kind = syntax::node_kind(node);
        if (kind == stop) return syntax::Walk::Stop;
        return kind == skip ? syntax::Walk::Skip : syntax::Walk::Into;
      });
      return out;
    };
    // The tree walk sets the standard that the list walks below must meet.
    std::vector<std::string> expected =
        run([&](auto&& visit) { syntax::walk_named(tree.root(), visit); });
    // Nested calls and templates make this demanding: after a skip, the list walk must also drop
    // the anonymous nodes stored below the skipped node, or they would turn up as ancestors of
    // later nodes.
    EXPECT_EQ(run([&](auto&& visit) { walk_named_nodes(listed, visit); }), expected);
    // With the kinds handed out, from the list and from the tree.
    for (const TsNamedNodes& nodes : {listed, ts_walked_nodes(tree.root())}) {
      EXPECT_EQ(run([&](auto&& visit) {
                  walk_named_nodes_and_kinds(
                      nodes, [&](TSNode node, std::string_view kind, syntax::Ancestors ancestors) {
                        // The kind must still belong to its node after a skip has moved the index
                        // forward.
                        EXPECT_EQ(kind, syntax::node_kind(node));
                        return visit(node, ancestors);
                      });
                }),
                expected);
    }
  }
}

TEST(NamedNodes, ALargeSourceIsWalkedInsteadOfListed) {
  std::string code;
  // Runs until the size is past the limit, because a source of exactly 1 << 20 = 1048576 bytes
  // would still be listed. At 39 bytes a line that takes 26887 lines, or 1048593 bytes.
  while (code.size() <= (1u << 20))
    code += "let value = call(a, b) + other[index];\n";
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::JavaScript, code);
  TsNamedNodes nodes = ts_named_nodes(tree.root(), code.size());
  EXPECT_FALSE(nodes.kept);
  // Not even the root is put in the list; it is held in `root` alone, from which the readers start
  // their walk.
  EXPECT_TRUE(nodes.list.empty());
  // Only the counts are compared, enough to show that the fallback reaches the whole tree.
  EXPECT_EQ(visited(nodes).size(), walked(tree.root()).size());
  EXPECT_EQ(visited_with_kinds(nodes).size(), walked(tree.root()).size());
}

}  // namespace
}  // namespace zelvane::obligations::ts
