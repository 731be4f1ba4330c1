/*
 * Builds a tree of nodes over parsed sections and refuses keys and tables that clash. TreeBuilder
 * takes the sections in order: open() finds or makes the table a header names, add_line() puts the
 * key lines under it, and add_value_nodes() goes down into inline tables and arrays. Nodes name
 * each other by their position in `nodes`, with the root at 0. They hold no values but say where
 * to find them, so node_value() must be given the same sections, unchanged, that the tree was
 * built from.
 */
#include "toml/tree.h"

#include "base/error.h"
#include "toml/parser.h"

namespace zelvane::toml {

// Short child lists are scanned, and longer ones are looked up in the map that add_entry() fills.
// The parent must be a table or an inline table: the children of an array value can contain
// kNoNode, which is no valid index here.
uint32_t Tree::child(uint32_t parent, std::string_view name) const {
  const std::vector<uint32_t>& children = nodes[parent].children;
  if (children.size() <= kScanLimit) {
    for (const uint32_t id : children) {
      if (nodes[id].name == name) return id;
    }
    return kNoNode;
  }
  const auto found = lookup_.find(ChildKey{parent, name});
  return found == lookup_.end() ? kNoNode : found->second;
}

uint32_t Tree::add(Node node) {
  const auto id = static_cast<uint32_t>(nodes.size());
  nodes.push_back(std::move(node));
  return id;
}

// Does not look for an existing child of that name, so callers ask child() first.
uint32_t Tree::add_entry(uint32_t parent, Node node) {
  node.parent = parent;
  const uint32_t id = add(std::move(node));
  // Fetched after add(), so the reference does not have to outlast the append to `nodes`.
  std::vector<uint32_t>& children = nodes[parent].children;
  children.push_back(id);
  // On the step past the limit all children so far are indexed, the new one included; from then on
  // just the new one is. This has to match the size test in child(), or long lists would miss
  // names.
  if (children.size() == kScanLimit + 1) {
    for (const uint32_t child : children)
      lookup_.emplace(ChildKey{parent, nodes[child].name}, child);
  } else if (children.size() > kScanLimit) {
    lookup_.emplace(ChildKey{parent, nodes[id].name}, id);
  }
  return id;
}

// Elements have no name and are not put into the map. They are reached by position, and the last
// one is the table that later headers extend.
uint32_t Tree::add_element(uint32_t parent, Node node) {
  node.parent = parent;
  node.element = true;
  const uint32_t id = add(std::move(node));
  nodes[parent].children.push_back(id);
  return id;
}

// Climbs to the root and reverses the names. Elements are skipped, so a key `c` in any table of
// `[[a.b]]` has the path a, b, c without an index.
std::vector<std::string> Tree::path_names(uint32_t id) const {
  std::vector<std::string> names;
  for (; id != 0 && id != kNoNode; id = nodes[id].parent) {
    if (!nodes[id].element) names.push_back(nodes[id].name);
  }
  return {names.rbegin(), names.rend()};
}

// A node counts as within itself, and kNoNode is within nothing.
bool Tree::within(uint32_t id, uint32_t ancestor) const {
  for (; id != kNoNode; id = nodes[id].parent) {
    if (id == ancestor) return true;
  }
  return false;
}

// Meant for nodes of kind Value. For `a = [1, {b = 2}]`, the node of `b` has index 0 and the
// inline table as owner, which has index 1 and `a` as owner. `a` has no owner and is read from its
// section, so the result is items()[1] of `a`, then items()[0].
const Value& node_value(const std::vector<Section>& sections, const Tree& tree, uint32_t id) {
  const Node& node = tree.nodes[id];
  if (node.owner == kNoNode) return sections[node.section].entries[node.index].value;
  return node_value(sections, tree, node.owner).items()[node.index];
}

namespace {

// Good for one build() only, which moves the finished tree out. It borrows the sections and the
// source text.
class TreeBuilder {
 public:
  TreeBuilder(const std::vector<Section>& sections, std::string_view source)
      : sections_(sections), source_(source) {}

  Tree build() {
    // Added first so that the root gets id 0, which open() and path_names() count on.
    tree_.add(Node{.style = TableStyle::Root, .section = 0});
    for (size_t s = 0; s < sections_.size(); ++s) {
      const auto section = static_cast<uint32_t>(s);
      const uint32_t table = s == 0 ? 0 : open(section);
      // Pushed once per section, so section_tables has the same indexes as the sections.
      tree_.section_tables.push_back(table);
      for (size_t e = 0; e < sections_[s].entries.size(); ++e) {
        add_line(table, section, static_cast<uint32_t>(e));
      }
    }
    return std::move(tree_);
  }

 private:
  // The position is given only when there is source text and the key has an offset in it.
  // Otherwise the message is thrown alone.
  [[noreturn]] void fail(const Key& key, std::string_view message) const {
    if (!source_.empty() && key.offset != kNoOffset) fail_at(source_, key.offset, message);
    throw Error(std::string(message));
  }

  std::string shown(uint32_t id) const { return key_path_text(tree_.path_names(id)); }

  // A step of a header or dotted key meets a value where it needs a table.
  [[noreturn]] void fail_value(const Key& key, uint32_t id) const {
    if (node_value(sections_, tree_, id).is_inline_table()) {
      fail(key, fmt::format("`{}` is an inline table, which cannot be extended", shown(id)));
    }
    fail(key, fmt::format("`{}` is a value, not a table", shown(id)));
  }

  [[noreturn]] void fail_defined(const Key& key, uint32_t id) const {
    if (tree_.nodes[id].kind == ItemKind::ArrayOfTables) {
      fail(key, fmt::format("`{}` is already defined as an array of tables", shown(id)));
    }
    fail(key, fmt::format("table `{}` is already defined", shown(id)));
  }

  // The table a header opens: `[a.b]` walks through `a` (into the last table of an array of
  // tables) and defines `b`, which only an implicit table may already be.
  uint32_t open(uint32_t s) {
    const Section& section = sections_[s];
    const bool array = section.kind == SectionKind::ArrayOfTables;
    uint32_t table = 0;
    for (size_t i = 0; i < section.key.size(); ++i) {
      const Key& part = section.key[i];
      const bool last = i + 1 == section.key.size();
      // Looked up step by step, because the table found for one part is the parent for the next.
      const uint32_t id = tree_.child(table, part.name);
      if (id == kNoNode) {
        if (!last) {
          table = tree_.add_entry(table, Node{.name = part.name});
        } else if (!array) {
          table = tree_.add_entry(
              table, Node{.name = part.name, .style = TableStyle::Header, .section = s});
        } else {
          // An array of tables takes two nodes: a named one for the array and an unnamed element
          // for its first table. It therefore has an element from the start, which children.back()
          // below needs.
          const uint32_t tables =
              tree_.add_entry(table, Node{.name = part.name, .kind = ItemKind::ArrayOfTables});
          table = tree_.add_element(tables, Node{.style = TableStyle::ArrayElement, .section = s});
        }
        continue;
      }
      Node& node = tree_.nodes[id];
      if (node.kind == ItemKind::Value) {
        if (last && array && node_value(sections_, tree_, id).is_array()) {
          fail(part, fmt::format("cannot append to the static array `{}`", shown(id)));
        }
        fail_value(part, id);
      }
      if (!last) {
        // Intermediate steps may pass through a table of any style, so `[a.b]` is accepted after
        // `[a]` and after `[a.b.c]`.
        table = node.kind == ItemKind::ArrayOfTables ? node.children.back() : id;
      } else if (!array && node.kind == ItemKind::Table && node.style == TableStyle::Implicit) {
        // `[a.b]` followed by `[a]` arrives here: `a` was made on the way to `b` and now gets its
        // own header. A second `[a]` finds the style Header and fails.
        node.style = TableStyle::Header;
        node.section = s;
        table = id;
      } else if (array && node.kind == ItemKind::ArrayOfTables) {
        table = tree_.add_element(id, Node{.style = TableStyle::ArrayElement, .section = s});
      } else {
        fail_defined(part, id);
      }
    }
    return table;
  }

  // A `key = value` line of section `s` in `table`: dotted keys make or extend tables of this
  // section only.
  void add_line(uint32_t table, uint32_t s, uint32_t e) {
    const Entry& entry = sections_[s].entries[e];
    for (size_t i = 0; i + 1 < entry.key.size(); ++i) {
      const Key& part = entry.key[i];
      const uint32_t id = tree_.child(table, part.name);
      if (id == kNoNode) {
        table = tree_.add_entry(table,
                                Node{.name = part.name, .style = TableStyle::Dotted, .section = s});
        continue;
      }
      Node& node = tree_.nodes[id];
      if (node.kind == ItemKind::Value) fail_value(part, id);
      // In one section `b.x = 1` and `b.y = 2` share the table `b`. A `b` that has its own header,
      // or was made by dotted keys of another section, is closed to this line.
      const bool open_here = node.kind == ItemKind::Table && node.owner == kNoNode &&
                             (node.style == TableStyle::Implicit ||
                              (node.style == TableStyle::Dotted && node.section == s));
      if (!open_here) fail_defined(part, id);
      // An implicit table becomes Dotted here, so a later header for it is refused.
      node.style = TableStyle::Dotted;
      node.section = s;
      table = id;
    }
    const Key& last = entry.key.back();
    // Any child of that name is a clash, a table as much as a value. The message shows the key as
    // written on the line, not the full path.
    if (tree_.child(table, last.name) != kNoNode) {
      std::vector<std::string> names;
      for (const Key& part : entry.key)
        names.push_back(part.name);
      fail(last, fmt::format("duplicate key `{}`", key_path_text(names)));
    }
    const uint32_t id = tree_.add_entry(
        table, Node{.name = last.name, .kind = ItemKind::Value, .section = s, .index = e});
    add_value_nodes(id, entry.value, 1);
  }

  // The entries of an inline table and the containers in an array, at nesting `depth`.
  void add_value_nodes(uint32_t id, const Value& value, int depth) {
    if (value.is_inline_table()) {
      for (size_t i = 0; i < value.keys().size(); ++i) {
        const DottedKey& key = value.keys()[i];
        uint32_t table = id;
        for (size_t k = 0; k + 1 < key.size(); ++k) {
          const uint32_t next = tree_.child(table, key[k].name);
          if (next == kNoNode) {
            table = tree_.add_entry(
                table, Node{.name = key[k].name, .style = TableStyle::Dotted, .owner = id});
          } else if (tree_.nodes[next].kind == ItemKind::Table) {
            table = next;
          } else {
            fail_value(key[k], next);
          }
        }
        if (tree_.child(table, key.back().name) != kNoNode) {
          std::vector<std::string> names;
          for (const Key& part : key)
            names.push_back(part.name);
          fail(key.back(),
               fmt::format("duplicate key `{}` in an inline table", key_path_text(names)));
        }
        // The owner is the inline table even when the parent is a dotted table inside it, because
        // its items form one flat list and `i` counts in that list.
        const uint32_t entry = tree_.add_entry(table, Node{.name = key.back().name,
                                                           .kind = ItemKind::Value,
                                                           .index = static_cast<uint32_t>(i),
                                                           .owner = id});
        add_nested(entry, value.items()[i], depth);
      }
    } else if (value.is_array()) {
      const auto items = value.items();
      for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].is_array() && !items[i].is_inline_table()) continue;
        // Only arrays that hold containers get one child slot per element.
        std::vector<uint32_t>& children = tree_.nodes[id].children;
        // `[1, [2], 3]` gets three slots, of which only the middle one is filled. A slot's
        // position is thus the element's index, and this is why add() is used here and not
        // add_element().
        if (children.empty()) children.assign(items.size(), kNoNode);
        const uint32_t element = tree_.add(Node{.kind = ItemKind::Value,
                                                .parent = id,
                                                .index = static_cast<uint32_t>(i),
                                                .owner = id,
                                                .element = true});
        // The slot is reached through `nodes` again, since add() has appended to it after the
        // reference above was taken.
        tree_.nodes[id].children[i] = element;
        add_nested(element, items[i], depth);
      }
    }
  }

  // Stops at plain values and guards the recursion. A container inside one at level kMaxDepth is
  // refused, the same bound as in the parser, applied here wherever the sections came from.
  void add_nested(uint32_t id, const Value& value, int depth) {
    if (!value.is_array() && !value.is_inline_table()) return;
    if (depth >= kMaxDepth) {
      throw Error(fmt::format("arrays and inline tables nest deeper than {} levels", kMaxDepth));
    }
    add_value_nodes(id, value, depth + 1);
  }

  const std::vector<Section>& sections_;
  std::string_view source_;
  Tree tree_;
};

}  // namespace

// `source` must be the text the key offsets were counted in, or empty to get errors without a
// position.
Tree build_tree(const std::vector<Section>& sections, std::string_view source) {
  return TreeBuilder(sections, source).build();
}

}  // namespace zelvane::toml
