#include "obligations/ts/named_nodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "syntax/grammar.h"

namespace zelvane::obligations::ts {
namespace {

// "kind@start" for each node `for_each_named_node` hands out.
std::vector<std::string> visited(const TsNamedNodes& nodes) {
  std::vector<std::string> out;
  for_each_named_node(nodes, [&](TSNode node) {
    out.push_back(std::string(syntax::node_kind(node)) + "@" +
                  std::to_string(ts_node_start_byte(node)));
  });
  return out;
}

std::vector<std::string> walked(TSNode root) {
  return visited(ts_walked_nodes(root));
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
  ASSERT_TRUE(listed.kept);
  std::vector<std::string> expected = walked(tree.root());
  EXPECT_EQ(visited(listed), expected);
  EXPECT_EQ(expected.front(), "program@0");
  // A walk from a node below the root starts at that node.
  TSNode statement = ts_node_named_child(tree.root(), 2);
  EXPECT_EQ(visited(ts_named_nodes(statement, code.size())), walked(statement));
}

TEST(NamedNodes, ALargeSourceIsWalkedInsteadOfListed) {
  std::string code;
  while (code.size() <= (1u << 20))
    code += "let value = call(a, b) + other[index];\n";
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::JavaScript, code);
  TsNamedNodes nodes = ts_named_nodes(tree.root(), code.size());
  EXPECT_FALSE(nodes.kept);
  EXPECT_TRUE(nodes.list.empty());
  EXPECT_EQ(visited(nodes).size(), walked(tree.root()).size());
}

}  // namespace
}  // namespace zelvane::obligations::ts
