// The tree of tables and keys a document's sections define, built and checked the way TOML 1.0
// says: dotted keys and headers create tables, nothing is defined twice, inline tables and
// arrays are closed. Nodes refer to the lines they come from by index.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "toml/document.h"

namespace zelvane::toml {

inline constexpr uint32_t kNoNode = UINT32_MAX;

struct Node {
  std::string name;  // empty for array elements
  ItemKind kind = ItemKind::Table;
  TableStyle style = TableStyle::Implicit;
  uint32_t parent = kNoNode;
  // Header tables and array elements: their section. Dotted tables and keys outside values: the
  // section of their lines.
  uint32_t section = kNoNode;
  // Keys outside values: their line in `section`. Nodes inside a value: their item in the value
  // of `owner`.
  uint32_t index = kNoNode;
  uint32_t owner = kNoNode;  // nodes inside a value: the node of that inline table or array
  // Tables and inline tables: their entries in order. Arrays of tables: their tables. Arrays
  // holding arrays or inline tables: one per element, kNoNode for the other elements.
  std::vector<uint32_t> children;
  bool element = false;  // an element of an array of tables or of an array, without a name
};

struct Tree {
  std::deque<Node> nodes;                // nodes[0] is the root; a deque keeps the names in place
  std::vector<uint32_t> section_tables;  // per section: the table its lines belong to

  /// The child `name` of the table or inline table `parent`, or kNoNode.
  uint32_t child(uint32_t parent, std::string_view name) const;
  /// Adds `node` without linking it to a parent; returns its id.
  uint32_t add(Node node);
  /// Adds `node` as the last entry, found by name, of the table `parent`; returns its id.
  uint32_t add_entry(uint32_t parent, Node node);
  /// Adds `node` as the last element of the array of tables `parent`; returns its id.
  uint32_t add_element(uint32_t parent, Node node);
  /// The names from the root down to `id`, array elements left out.
  std::vector<std::string> path_names(uint32_t id) const;
  /// Whether `id` is `ancestor` or lies below it.
  bool within(uint32_t id, uint32_t ancestor) const;

 private:
  struct ChildKey {
    uint32_t parent;
    std::string_view name;
    bool operator==(const ChildKey&) const = default;
  };
  struct ChildKeyHash {
    size_t operator()(const ChildKey& key) const {
      return std::hash<std::string_view>()(key.name) ^ (size_t{key.parent} * 0x9E3779B97F4A7C15u);
    }
  };
  // Tables with few entries are searched in order; the entries of larger ones are indexed here.
  static constexpr size_t kScanLimit = 16;
  std::unordered_map<ChildKey, uint32_t, ChildKeyHash> lookup_;
};

/// The value of the key or element node `id`.
const Value& node_value(const std::vector<Section>& sections, const Tree& tree, uint32_t id);

/// Builds the tree of `sections`. Throws Error for a key or table defined twice or a value
/// extended; with the parsed `source`, the message names the line and column of the fault.
Tree build_tree(const std::vector<Section>& sections, std::string_view source);

}  // namespace zelvane::toml
