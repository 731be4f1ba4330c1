// The named nodes of a file in source pre-order, kept once for the readers that look at every
// node: reading a list costs far less than moving a tree cursor over the file once per reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "syntax/syntax.h"

namespace zelvane::obligations::ts {

/// The nodes `syntax::walk_named` visits from `root` when every visit walks into its node: the
/// root and every named node below it, in source pre-order. Only `root` is kept for a large
/// file, whose list would hold much memory; its readers walk the tree instead.
struct TsNamedNodes {
  /// An anonymous node with children, which a walk passes through without a visit but which
  /// stays among the ancestors of the nodes below it.
  struct Passed {
    /// The index in `list` of the first named node after it.
    std::uint32_t before = 0;
    /// The number of its ancestors.
    std::uint32_t depth = 0;
    TSNode node{};
  };

  TSNode root{};
  std::vector<TSNode> list;
  /// The kind of each node of `list` (`syntax::node_kind`), in the same order: read once here,
  /// the readers that ask every node for its kind compare it without asking the tree again.
  std::vector<std::string_view> kinds;
  /// The number of ancestors of each node of `list`, in the same order.
  std::vector<std::uint32_t> depths;
  /// For each node of `list`, the index in `list` just past the nodes below it.
  std::vector<std::uint32_t> ends;
  /// The anonymous nodes with children, in source pre-order.
  std::vector<Passed> passed;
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

/// `for_each_named_node` that also hands out each node's kind: `visit(node, kind)`.
template <typename Visit>
void for_each_named_node_and_kind(const TsNamedNodes& nodes, Visit&& visit) {
  if (nodes.kept) {
    for (std::size_t i = 0; i < nodes.list.size(); ++i)
      visit(nodes.list[i], nodes.kinds[i]);
    return;
  }
  syntax::walk_named(nodes.root, [&](TSNode node) {
    visit(node, syntax::node_kind(node));
    return syntax::Walk::Into;
  });
}

/// The walk of `walk_named_nodes` over the kept list's nodes `first` to `end` (the index past the
/// last), calling `visit(i, ancestors)` with the index in `nodes.list` of each node it visits.
/// The ancestors are those below the depth `base`; `passed` is the first of `nodes.passed` that
/// may lie among them.
template <typename Visit>
void walk_listed_range(const TsNamedNodes& nodes, std::size_t first, std::size_t end,
                       std::uint32_t base, std::size_t passed, Visit&& visit) {
  // In pre-order every ancestor of a node comes before it, so the ancestors are the stack of
  // the nodes entered so far cut to the node's depth.
  std::vector<TSNode> stack;
  std::size_t i = first;
  while (i < end) {
    for (; passed < nodes.passed.size() && nodes.passed[passed].before <= i; ++passed) {
      if (nodes.passed[passed].before < i) continue;  // below a node left out
      stack.resize(nodes.passed[passed].depth - base);
      stack.push_back(nodes.passed[passed].node);
    }
    stack.resize(nodes.depths[i] - base);
    syntax::Walk next = visit(i, syntax::Ancestors(stack));
    if (next == syntax::Walk::Stop) return;
    if (next == syntax::Walk::Skip) {
      i = nodes.ends[i];
      continue;
    }
    stack.push_back(nodes.list[i]);
    ++i;
  }
}

/// `walk_listed_range` over the whole kept list.
template <typename Visit>
void walk_listed_nodes(const TsNamedNodes& nodes, Visit&& visit) {
  walk_listed_range(nodes, 0, nodes.list.size(), 0, 0, visit);
}

/// `syntax::walk_named` over `nodes`: calls `visit(node, ancestors)` in source pre-order, and
/// its answer leaves a node's children out (`Walk::Skip`) or ends the walk (`Walk::Stop`).
template <typename Visit>
void walk_named_nodes(const TsNamedNodes& nodes, Visit&& visit) {
  if (!nodes.kept) {
    syntax::walk_named(nodes.root, visit);
    return;
  }
  walk_listed_nodes(nodes, [&](std::size_t i, syntax::Ancestors ancestors) {
    return visit(nodes.list[i], ancestors);
  });
}

/// `walk_named_nodes` that also hands out each node's kind: `visit(node, kind, ancestors)`.
template <typename Visit>
void walk_named_nodes_and_kinds(const TsNamedNodes& nodes, Visit&& visit) {
  if (!nodes.kept) {
    syntax::walk_named(nodes.root, [&](TSNode node, syntax::Ancestors ancestors) {
      return visit(node, syntax::node_kind(node), ancestors);
    });
    return;
  }
  walk_listed_nodes(nodes, [&](std::size_t i, syntax::Ancestors ancestors) {
    return visit(nodes.list[i], nodes.kinds[i], ancestors);
  });
}

}  // namespace zelvane::obligations::ts
