#include "obligations/ts/named_nodes.h"

namespace zelvane::obligations::ts {
namespace {

// The largest source whose nodes are listed: a list holds some 48 bytes per node, and a file
// has about one named node per three bytes of source.
constexpr std::size_t kListedSourceBytes = 1u << 20;

}  // namespace

TsNamedNodes ts_named_nodes(TSNode root, std::size_t source_size) {
  TsNamedNodes nodes = ts_walked_nodes(root);
  if (source_size > kListedSourceBytes) return nodes;
  // The walk of `syntax::walk_named`, which also keeps the anonymous nodes it walks through.
  syntax::walk_preorder(root, [&](TSNode node, syntax::Ancestors ancestors) {
    auto depth = static_cast<std::uint32_t>(ancestors.size());
    if (!ancestors.empty() && !ts_node_is_named(node)) {
      syntax::Walk walk = syntax::anonymous_walk(node);
      if (walk == syntax::Walk::Into)
        nodes.passed.push_back({static_cast<std::uint32_t>(nodes.list.size()), depth, node});
      return walk;
    }
    nodes.list.push_back(node);
    nodes.kinds.push_back(syntax::node_kind(node));
    nodes.depths.push_back(depth);
    return syntax::Walk::Into;
  });
  // A node's nodes end at the first later node that is no deeper.
  nodes.ends.assign(nodes.list.size(), static_cast<std::uint32_t>(nodes.list.size()));
  std::vector<std::uint32_t> open;
  for (std::uint32_t i = 0; i < nodes.list.size(); ++i) {
    while (!open.empty() && nodes.depths[i] <= nodes.depths[open.back()]) {
      nodes.ends[open.back()] = i;
      open.pop_back();
    }
    open.push_back(i);
  }
  nodes.kept = true;
  return nodes;
}

TsNamedNodes ts_walked_nodes(TSNode root) {
  TsNamedNodes nodes;
  nodes.root = root;
  return nodes;
}

}  // namespace zelvane::obligations::ts
