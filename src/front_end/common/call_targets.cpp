/*
 * Gathers the dotted names that calls in a syntax subtree are made by, comparing them with
 * whitespace removed.
 */
#include "front_end/common/call_targets.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "syntax/syntax.h"

namespace zelvane::front_end {

void collect_call_targets(TSNode node, std::string_view source, std::vector<std::string>& targets) {
  syntax::walk_preorder(node, [&](TSNode n) {
    if (syntax::node_kind(n) != "call_expression") return;
    std::optional<TSNode> callee = syntax::first_child_node(n);
    if (!callee) return;
    std::string target;
    bool plain = true;
    for (Utf8Char c : Utf8Chars(syntax::node_text(*callee, source))) {
      // A callee broken over lines, such as "a" then ".b", becomes "a.b".
      if (is_whitespace(c.code_point)) continue;
      // For "a().b()" the parenthesis rejects the outer callee.
      if (!is_alphanumeric(c.code_point) && c.code_point != '.' && c.code_point != '_') {
        plain = false;
        break;
      }
      append_utf8(target, c.code_point);
    }
    if (!plain || target.empty()) return;
    // Names already in the caller's list also count as duplicates.
    if (std::find(targets.begin(), targets.end(), target) == targets.end())
      targets.push_back(std::move(target));
  });
}

}  // namespace zelvane::front_end
