// The nodes of a parsed Python file in document order, recorded by the first walk over it, so
// that the readers after it go through a list instead of walking the tree again.
#pragma once

#include <cstdint>
#include <vector>

#include "syntax/grammar.h"

namespace zelvane::obligations::python {

/// One node of the file with its parent (a null node for the root) and its depth below the root.
struct PyTreeNode {
  TSNode node;
  TSNode parent;
  std::uint32_t depth = 0;
  /// Whether the node is named rather than a token.
  bool named = false;
};

/// Every node of a file, named and anonymous, in document order.
using PyTreeNodes = std::vector<PyTreeNode>;

}  // namespace zelvane::obligations::python
