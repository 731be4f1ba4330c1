// The class-like names a PHP file declares, fully qualified, for the recording driver's class
// map.
#include <fmt/format.h>

#include "languages/php/front/front_end.h"

namespace zelvane::front_end {
namespace {

// Appends the class-like declarations found at or below `nodes`, the last sibling first.
void collect_declarations(const std::vector<TSNode>& nodes, std::string_view source,
                          std::string_view namespace_name, std::vector<std::string>& names) {
  // An explicit stack replaces recursion. Children are pushed in source order and taken from the
  // back, so of siblings A and B, B is visited first, with all that lies below it.
  std::vector<TSNode> stack(nodes.begin(), nodes.end());
  while (!stack.empty()) {
    TSNode node = stack.back();
    stack.pop_back();
    std::string_view kind = syntax::node_kind(node);
    if (syntax::one_of(kind, {"class_declaration", "interface_declaration", "trait_declaration",
                              "enum_declaration"})) {
      if (auto name = syntax::child_by_field(node, "name")) {
        std::string_view text = syntax::node_text(*name, source);
        names.push_back(namespace_name.empty() ? std::string(text)
                                               : fmt::format("{}\\{}", namespace_name, text));
      }
      // The body of a class-like declaration is not entered, and a declaration without a name node
      // adds nothing.
      continue;
    }
    // A class declared inside a function exists only once that function runs, so these bodies are
    // skipped. Other statements are entered: `if (!class_exists('A')) { class A {} }` still yields
    // `A`.
    if (syntax::one_of(kind, {"function_definition", "anonymous_function", "arrow_function",
                              "anonymous_class"})) {
      continue;
    }
    for (TSNode child : syntax::node_children(node))
      stack.push_back(child);
  }
}

}  // namespace

std::vector<std::string> php_declarations(std::string_view text) {
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Php, std::string(text));
  // The views taken below point into the tree's own text, so `tree` must stay alive until the
  // names are copied into strings.
  std::string_view source = tree.source();
  std::string namespace_name;
  std::vector<std::string> names;
  for (TSNode node : syntax::node_children(tree.root())) {
    if (syntax::node_kind(node) != "namespace_definition") {
      collect_declarations({node}, source, namespace_name, names);
      continue;
    }
    auto name = syntax::child_by_field(node, "name");
    // An unbraced `namespace App;` stays in force for the siblings after it, so a following `class
    // A {}` becomes `App\A`. A braced one has its body collected here under its own name, and a
    // nameless one resets the prefix to empty.
    namespace_name = name ? std::string(syntax::node_text(*name, source)) : "";
    if (auto body = syntax::child_by_field(node, "body"))
      collect_declarations(syntax::node_children(*body), source, namespace_name, names);
  }
  return names;
}

}  // namespace zelvane::front_end
