#include "languages/ts/obligations/named_nodes.h"

#include <array>

namespace zelvane::obligations::ts {
namespace {

// The largest source whose nodes are listed: a list holds some 48 bytes per node, and a file
// has about one named node per three bytes of source.
constexpr std::size_t kListedSourceBytes = 1u << 20;

// The kind names of the symbols of `language` (`ts_language_symbol_name`), by symbol number.
// Each thread keeps the tables of the few grammars it last listed: a name read from a table costs
// less than asking the tree for the node's kind.
const std::vector<std::string_view>& symbol_names(const TSLanguage* language) {
  struct Table {
    const TSLanguage* language = nullptr;
    std::vector<std::string_view> names;
  };
  thread_local std::array<Table, 4> tables;
  thread_local std::size_t next = 0;
  for (const Table& table : tables)
    if (table.language == language) return table.names;
  Table& table = tables[next];
  next = (next + 1) % tables.size();
  table.language = language;
  table.names.assign(ts_language_symbol_count(language), std::string_view());
  for (std::size_t symbol = 0; symbol < table.names.size(); ++symbol) {
    const char* name = ts_language_symbol_name(language, static_cast<TSSymbol>(symbol));
    if (name != nullptr) table.names[symbol] = name;
  }
  return table.names;
}

// Appends the nodes below `root` to `nodes`, in the order of `syntax::walk_named`, which also
// keeps the anonymous nodes it walks through. The steps go into every node and pass by the
// tokens, as that walk does, and tell each node's symbol, whose name is its kind.
void list_below(TSNode root, TsNamedNodes& nodes) {
  const std::vector<std::string_view>& names = symbol_names(ts_node_language(root));
  syntax::for_each_entered(root, [&](TSNode node, std::uint32_t depth, bool named,
                                     TSSymbol symbol) {
    if (!named) {
      nodes.passed.push_back({static_cast<std::uint32_t>(nodes.list.size()), depth, node});
      return;
    }
    nodes.list.push_back(node);
    // The error symbols lie past the table.
    nodes.kinds.push_back(
        symbol < names.size() && !names[symbol].empty() ? names[symbol] : syntax::node_kind(node));
    nodes.depths.push_back(depth);
  });
}

}  // namespace

TsNamedNodes ts_named_nodes(TSNode root, std::size_t source_size) {
  TsNamedNodes nodes = ts_walked_nodes(root);
  if (source_size > kListedSourceBytes) return nodes;
  nodes.list.push_back(root);
  nodes.kinds.push_back(syntax::node_kind(root));
  nodes.depths.push_back(0);
  if (!ts_node_is_null(root)) list_below(root, nodes);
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
