#include "obligations/ts/named_nodes.h"

namespace zelvane::obligations::ts {
namespace {

// The largest source whose nodes are listed: a list holds some 32 bytes per node, and a file
// has about one named node per three bytes of source.
constexpr std::size_t kListedSourceBytes = 1u << 20;

}  // namespace

TsNamedNodes ts_named_nodes(TSNode root, std::size_t source_size) {
  TsNamedNodes nodes = ts_walked_nodes(root);
  if (source_size > kListedSourceBytes) return nodes;
  syntax::walk_named(root, [&](TSNode node) {
    nodes.list.push_back(node);
    return syntax::Walk::Into;
  });
  nodes.kept = true;
  return nodes;
}

TsNamedNodes ts_walked_nodes(TSNode root) {
  TsNamedNodes nodes;
  nodes.root = root;
  return nodes;
}

}  // namespace zelvane::obligations::ts
