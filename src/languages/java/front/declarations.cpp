// What the Java readers take from declarations: the file's package, a declaration's modifiers,
// whether a field is shared mutable state, and the identifiers below a node.
#include "base/text.h"
#include "languages/java/front/front_end.h"

namespace zelvane::front_end {

// Walks in preorder, so the names come in source order with repeats kept. Nodes of other kinds, a
// `type_identifier` for one, add nothing.
std::vector<std::string> collect_identifiers(TSNode node, std::string_view source) {
  std::vector<std::string> names;
  syntax::walk_preorder(node, [&](TSNode n) {
    if (syntax::node_kind(n) == "identifier") names.emplace_back(syntax::node_text(n, source));
  });
  return names;
}

// A file with no package declaration gives `nullopt`, and `java_list_functions` then uses the bare
// class name.
std::optional<std::string> java_package_name(TSNode root, std::string_view source) {
  auto declaration = syntax::first_child_of_kind(root, "package_declaration");
  if (!declaration) return std::nullopt;
  for (TSNode child : syntax::node_children(*declaration)) {
    if (!syntax::one_of(syntax::node_kind(child), {"scoped_identifier", "identifier"})) continue;
    std::string name;
    // Rejoined from its parts, so spacing inside the declaration is dropped: `com . acme` gives
    // "com.acme".
    for (const std::string& part : collect_identifiers(child, source))
      name += (name.empty() ? "" : ".") + part;
    return name;
  }
  return std::nullopt;
}

// No modifiers give an empty view, in which `has_word` finds nothing.
std::string_view java_modifiers_text(TSNode node, std::string_view source) {
  auto modifiers = syntax::first_child_of_kind(node, "modifiers");
  return modifiers ? syntax::node_text(*modifiers, source) : std::string_view();
}

bool is_static_mutable(TSNode declaration, std::string_view source) {
  auto modifiers = syntax::first_child_of_kind(declaration, "modifiers");
  if (!modifiers) return false;
  // Split into words so that only a whole `static` or `final` counts, not an annotation whose name
  // contains one.
  std::vector<std::string_view> words = split_whitespace(syntax::node_text(*modifiers, source));
  auto has = [&](std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
  };
  return has("static") && !has("final");
}

}  // namespace zelvane::front_end
