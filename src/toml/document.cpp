/*
 * Keeps a document in two forms, the lines as sections and entries and a tree of nodes that finds
 * them by key, and answers reads from both. Parsing fills the lines and builds the tree over them;
 * a lookup walks the tree from node 0 one path step at a time and hands back an Item, which holds
 * only ids and fetches its value from the lines when asked. Writing uses the lines alone. The tree
 * must therefore be rebuilt after the lines change and before the next lookup.
 */
#include "toml/document.h"

#include "base/error.h"
#include "toml/parser.h"
#include "toml/tree.h"

namespace zelvane::toml {

Document::Document() {
  // Section 0 is the headerless root section, present even in an empty document; the editing code
  // relies on it being there.
  sections_.emplace_back();
  rebuild_tree();
}

Document::Document(const Document& other)
    : bom_(other.bom_),
      sections_(other.sections_),
      trailing_(other.trailing_),
      newline_(other.newline_) {
  rebuild_tree();
}

Document& Document::operator=(const Document& other) {
  // The copy is finished before anything is assigned, so a copy that throws leaves this document
  // as it was.
  if (this != &other) *this = Document(other);
  return *this;
}

// Moving takes the tree along, so the source is left without one and must be assigned to before
// the next lookup.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Document Document::parse(std::string_view text) {
  ParsedText parsed = Parser(text).document();
  Document document;
  document.bom_ = parsed.bom;
  document.sections_ = std::move(parsed.sections);
  document.trailing_ = std::move(parsed.trailing);
  // Only the first line feed decides: text that starts `a = 1\r\n` gets `\r\n` for new lines even
  // if later lines end in a bare line feed.
  const size_t line_feed = text.find('\n');
  if (line_feed != std::string_view::npos && line_feed > 0 && text[line_feed - 1] == '\r') {
    document.newline_ = "\r\n";
  }
  document.tree_ = std::make_unique<Tree>(build_tree(document.sections_, text));
  return document;
}

void Document::rebuild_tree() {
  tree_ = std::make_unique<Tree>(build_tree(sections_, ""));
}

std::string Document::to_string() const {
  std::string out;
  if (bom_) out += "\xEF\xBB\xBF";
  for (const Section& section : sections_) {
    if (section.kind != SectionKind::Root) {
      const bool array = section.kind == SectionKind::ArrayOfTables;
      out += section.leading;
      out += array ? "[[" : "[";
      write_key(out, section.key);
      out += array ? "]]" : "]";
      out += section.trailing;
    }
    for (const Entry& entry : section.entries) {
      out += entry.leading;
      write_key(out, entry.key);
      out += '=';
      entry.value.write(out);
      out += entry.trailing;
    }
  }
  out += trailing_;
  return out;
}

const Node& Document::node(uint32_t id) const {
  return tree_->nodes[id];
}

const Value& Document::value_of(uint32_t id) const {
  return node_value(sections_, *tree_, id);
}

Item Document::root() const {
  return Item(this, 0, kNoNode);
}

std::optional<Item> Document::step(const Item& item, const PathPart& part) const {
  if (!part.is_index()) return item.get(part.key());
  if (item.element_ != kNoNode) return std::nullopt;
  const Node& n = node(item.node_);
  size_t count = 0;
  if (n.kind == ItemKind::ArrayOfTables) {
    count = n.children.size();
  } else if (n.kind == ItemKind::Value && value_of(item.node_).is_array()) {
    count = value_of(item.node_).items().size();
  } else {
    return std::nullopt;
  }
  // With three elements, -1 becomes 2 and -3 becomes 0; -4 becomes -1 and finds nothing, as does
  // 3.
  const int64_t index =
      part.index() < 0 ? static_cast<int64_t>(count) + part.index() : part.index();
  if (index < 0 || index >= static_cast<int64_t>(count)) return std::nullopt;
  const auto i = static_cast<size_t>(index);
  // The children of an array are either absent or run parallel to its elements, with kNoNode for
  // an element that has no node. Such an element is named by the array's node and its index.
  if (n.kind == ItemKind::Value && (n.children.empty() || n.children[i] == kNoNode)) {
    return Item(this, item.node_, static_cast<uint32_t>(i));
  }
  return Item(this, n.children[i], kNoNode);
}

// Stops at the first step that leads nowhere and reports how far it came. With only `a` present,
// the path a.b.c gives the item `a` and matched 1, from which the edits see what is missing.
Document::Walk Document::walk(const Path& path) const {
  Walk walk{root(), 0};
  for (; walk.matched < path.size(); ++walk.matched) {
    std::optional<Item> next = step(walk.item, path[walk.matched]);
    if (!next) break;
    walk.item = *next;
  }
  return walk;
}

std::optional<Item> Document::get(const Path& path) const {
  const Walk found = walk(path);
  if (found.matched < path.size()) return std::nullopt;
  return found.item;
}

const Value* Document::value(const Path& path) const {
  const std::optional<Item> item = get(path);
  return item ? item->value() : nullptr;
}

ItemKind Item::kind() const {
  return element_ != kNoNode ? ItemKind::Value : document_->node(node_).kind;
}

TableStyle Item::style() const {
  return kind() == ItemKind::Table ? document_->node(node_).style : TableStyle::Root;
}

const Value* Item::value() const {
  if (element_ != kNoNode) return &document_->value_of(node_).items()[element_];
  if (document_->node(node_).kind != ItemKind::Value) return nullptr;
  return &document_->value_of(node_);
}

bool Item::is_table_like() const {
  if (kind() == ItemKind::Table) return true;
  const Value* v = value();
  return v != nullptr && v->is_inline_table();
}

std::optional<Item> Item::get(std::string_view key) const {
  if (!is_table_like()) return std::nullopt;
  const uint32_t child = document_->tree_->child(node_, key);
  if (child == kNoNode) return std::nullopt;
  return Item(document_, child, kNoNode);
}

std::vector<std::pair<std::string_view, Item>> Item::entries() const {
  std::vector<std::pair<std::string_view, Item>> entries;
  if (!is_table_like()) return entries;
  for (const uint32_t child : document_->node(node_).children) {
    // The names are views of strings in the tree and die when it is rebuilt.
    entries.emplace_back(document_->node(child).name, Item(document_, child, kNoNode));
  }
  return entries;
}

std::vector<Item> Item::elements() const {
  std::vector<Item> elements;
  if (element_ != kNoNode) return elements;
  const Node& n = document_->node(node_);
  if (n.kind == ItemKind::ArrayOfTables) {
    for (const uint32_t child : n.children)
      elements.push_back(Item(document_, child, kNoNode));
    return elements;
  }
  const Value* v = value();
  if (v == nullptr || !v->is_array()) return elements;
  for (size_t i = 0; i < v->items().size(); ++i) {
    const bool has_node = !n.children.empty() && n.children[i] != kNoNode;
    elements.push_back(has_node ? Item(document_, n.children[i], kNoNode)
                                : Item(document_, node_, static_cast<uint32_t>(i)));
  }
  return elements;
}

}  // namespace zelvane::toml
