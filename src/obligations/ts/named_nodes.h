// The named nodes of a file in source pre-order, kept once for the readers that look at every
// node: reading a list costs far less than moving a tree cursor over the file once per reader.
#pragma once

#include <cstddef>
#include <vector>

#include "syntax/syntax.h"

namespace zelvane::obligations::ts {

/// The nodes `syntax::walk_named` visits from `root` when every visit walks into its node: the
/// root and every named node below it, in source pre-order. Only `root` is kept for a large
/// file, whose list would hold much memory; its readers walk the tree instead.
struct TsNamedNodes {
  TSNode root{};
  std::vector<TSNode> list;
  bool kept = false;
};

/// The named nodes of `root`, listed when its source of `source_size` bytes is small enough.
TsNamedNodes ts_named_nodes(TSNode root, std::size_t source_size);

/// The named nodes of `root`, walked each time they are asked for.
TsNamedNodes ts_walked_nodes(TSNode root);

/// Calls `visit(node)` for each of `nodes`, in source pre-order.
template <typename Visit>
void for_each_named_node(const TsNamedNodes& nodes, Visit&& visit) {
  if (nodes.kept) {
    for (TSNode node : nodes.list)
      visit(node);
    return;
  }
  syntax::walk_named(nodes.root, [&](TSNode node) {
    visit(node);
    return syntax::Walk::Into;
  });
}

}  // namespace zelvane::obligations::ts
