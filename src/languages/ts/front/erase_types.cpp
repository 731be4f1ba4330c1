/*
 * Turns TypeScript into JavaScript by deleting byte ranges rather than printing the tree again.
 * One walk over the syntax tree collects the ranges to cut, then the gaps between them are copied
 * to the output. The walk may record ranges out of order or inside one another, so they are sorted
 * and merged before the copy.
 */
#include "languages/ts/front/erase_types.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/error.h"
#include "syntax/grammar.h"
#include "syntax/syntax.h"

namespace zelvane::ts {

std::string erase_types(std::string_view text) {
  const syntax::SyntaxTree tree =
      syntax::parse_source(syntax::Grammar::TypeScript, std::string(text));
  // A tree with a syntax error has unreliable node ranges, so the text is rejected before any cut
  // is taken from it.
  if (ts_node_has_error(tree.root()))
    bail("the TypeScript text to erase the types of is not valid");
  std::vector<std::pair<std::uint32_t, std::uint32_t>> cuts;
  const auto cut = [&](std::uint32_t from, std::uint32_t to) {
    if (from < to) cuts.emplace_back(from, to);
  };
  syntax::walk_preorder(tree.root(), [&](TSNode node, syntax::Ancestors ancestors) {
    const std::string_view kind = syntax::node_kind(node);
    // The whole node goes, so there is nothing left to look for inside it.
    if (kind == "type_annotation" || kind == "type_arguments" || kind == "type_parameters") {
      cut(ts_node_start_byte(node), ts_node_end_byte(node));
      return syntax::Walk::Skip;
    }
    if (kind == "type_alias_declaration" || kind == "interface_declaration") {
      // When the declaration is exported the cut covers the parent statement, otherwise a lone
      // `export` would stay behind.
      const bool exported =
          !ancestors.empty() && syntax::node_kind(ancestors.back()) == "export_statement";
      const TSNode whole = exported ? ancestors.back() : node;
      cut(ts_node_start_byte(whole), ts_node_end_byte(whole));
      return syntax::Walk::Skip;
    }
    if (kind == "as_expression" || kind == "non_null_expression" ||
        kind == "satisfies_expression") {
      // The expression stays, the cast or the `!` after it goes.
      if (std::optional<TSNode> value = syntax::first_child_node(node))
        cut(ts_node_end_byte(*value), ts_node_end_byte(node));
      // The walk goes on because the kept value can hold more types, as in `(a as B).c as D`.
      return syntax::Walk::Into;
    }
    // Just the `?` token is cut here. The annotation after it is cut when the walk reaches it, so
    // `a?: string` becomes `a`.
    if (kind == "optional_parameter") {
      syntax::for_each_child(node, [&](TSNode child) {
        if (!ts_node_is_named(child) && syntax::node_kind(child) == "?")
          cut(ts_node_start_byte(child), ts_node_end_byte(child));
        return true;
      });
      return syntax::Walk::Into;
    }
    if (kind == "required_parameter") {
      std::optional<TSNode> pattern = syntax::child_by_field(node, "pattern");
      if (pattern && syntax::node_kind(*pattern) == "this") {
        // `this: T, ` goes whole, with the comma and the space after it.
        std::uint32_t end = ts_node_end_byte(node);
        // Without this, `(this: T, a)` would become `(, a)`.
        while (end < text.size() && (text[end] == ',' || text[end] == ' '))
          ++end;
        cut(ts_node_start_byte(node), end);
        return syntax::Walk::Skip;
      }
    }
    return syntax::Walk::Into;
  });
  std::sort(cuts.begin(), cuts.end());
  std::string out;
  out.reserve(text.size());
  std::uint32_t at = 0;
  for (const auto& [from, to] : cuts) {
    // Skips a range that an earlier cut already covers. For `x as Foo<Bar>` the cuts are (1, 13)
    // and (8, 13): the first copies `x` and moves `at` to 13, the second ends there and adds
    // nothing.
    if (to <= at) continue;
    out.append(text.substr(at, std::max(from, at) - at));
    at = to;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace zelvane::ts
