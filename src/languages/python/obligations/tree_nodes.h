// The nodes of a parsed Python file in document order, recorded by the first walk over it, so
// that the readers after it go through a list instead of walking the tree again.
#pragma once

#include <cstdint>
#include <vector>

#include "languages/python/obligations/node_kinds.h"
#include "syntax/grammar.h"

namespace zelvane::obligations::python {

/// The parent of the root in a list of nodes.
inline constexpr std::uint32_t kNoParentNode = UINT32_MAX;

/// One node of the file with the place of its parent in the list (`kNoParentNode` for the root)
/// and its depth below the root.
struct PyTreeNode {
  TSNode node;
  std::uint32_t parent = kNoParentNode;
  std::uint32_t depth = 0;
  /// Whether the node is named rather than a token.
  bool named = false;
  /// The node's kind, as the readers dispatch on it.
  PyKind kind = PyKind::Other;
};

/// Every node of a file, named and anonymous, in document order.
using PyTreeNodes = std::vector<PyTreeNode>;

}  // namespace zelvane::obligations::python
