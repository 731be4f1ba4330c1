// A TOML document that keeps its text: it reads TOML 1.0, answers lookups by key path, takes
// edits, and writes back every byte, comment and blank line that no edit touched.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toml/value.h"

namespace zelvane::toml {

/// One step of a path: a key, or the index of an element of an array of tables or of an array
/// (a negative index counts from the end: -1 is the last element).
class PathPart {
 public:
  PathPart(const char* key) : key_(key) {}
  PathPart(std::string_view key) : key_(key) {}
  PathPart(const std::string& key) : key_(key) {}
  PathPart(int index) : index_(index), is_index_(true) {}

  bool is_index() const { return is_index_; }
  std::string_view key() const { return key_; }
  int index() const { return index_; }

 private:
  std::string_view key_;
  int index_ = 0;
  bool is_index_ = false;
};

/// Where an item sits: `{"package", "name"}`, `{"bin", 0, "name"}`.
using Path = std::vector<PathPart>;

/// A `key = value` line.
struct Entry {
  std::string leading;   // blank lines, comment lines and indentation before the key
  DottedKey key;         // the last part's `after` is the space before `=`
  Value value;           // its decor: the spaces after `=` and before the comment or line end
  std::string trailing;  // the comment, if any, and the line end ("" at the end of the text)
};

enum class SectionKind : uint8_t { Root, Table, ArrayOfTables };

/// The lines under one header; the first section of a document has no header.
struct Section {
  SectionKind kind = SectionKind::Root;
  std::string leading;   // blank lines, comment lines and indentation before the header
  DottedKey key;         // the header's key, with the spaces inside its brackets
  std::string trailing;  // after the closing bracket: spaces, comment and line end
  std::vector<Entry> entries;
};

enum class ItemKind : uint8_t { Value, Table, ArrayOfTables };

/// How a table is written.
enum class TableStyle : uint8_t {
  Root,          // the document itself
  Header,        // a `[header]` of its own
  ArrayElement,  // one `[[header]]` of an array of tables
  Implicit,      // no header: it only holds tables with headers below it
  Dotted,        // made by dotted keys (`a.b = 1` makes the table `a`)
};

class Document;
struct Node;
struct Tree;

/// A read-only view of a table, an array of tables or a value in a document, valid until the
/// document changes.
class Item {
 public:
  ItemKind kind() const;
  /// How a table is written; `Root` for values and arrays of tables.
  TableStyle style() const;
  /// The value of a value item (an inline table or an array included); nullptr for tables and
  /// arrays of tables.
  const Value* value() const;
  /// True for tables and inline tables: the items that hold keys.
  bool is_table_like() const;

  /// The entry `key` of a table or an inline table; nothing when absent or when this holds no
  /// keys.
  std::optional<Item> get(std::string_view key) const;
  /// The entries of a table or an inline table, in the order their keys first appear.
  std::vector<std::pair<std::string_view, Item>> entries() const;
  /// The tables of an array of tables, or the elements of an array, in order.
  std::vector<Item> elements() const;

 private:
  friend class Document;
  Item(const Document* document, uint32_t node, uint32_t element)
      : document_(document), node_(node), element_(element) {}

  const Document* document_;
  uint32_t node_;     // the tree node; for an element of an array without a node, the array
  uint32_t element_;  // that element's index, or kNoNode
};

/// A parsed TOML document: its lines as written, and a tree of its tables and keys built from
/// them for lookups. Every edit keeps the document valid TOML.
class Document {
 public:
  /// An empty document.
  Document();
  Document(const Document& other);
  Document& operator=(const Document& other);
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  /// Reads TOML 1.0 text. Throws Error "TOML parse error at line L, column C: ..." for text that
  /// TOML refuses.
  static Document parse(std::string_view text);

  /// The document as text: exactly the parsed text where nothing was edited.
  std::string to_string() const;

  /// The document's top-level table.
  Item root() const;
  /// The item at `path`; nothing when some step is missing or crosses a value that is not a
  /// table or an array. A key step into an array of tables needs an index step first.
  std::optional<Item> get(const Path& path) const;
  /// The value at `path`; nullptr when there is none (or a table stands there).
  const Value* value(const Path& path) const;

  /// How `set` writes the tables it has to create on the way to a new key.
  enum class NewTables : uint8_t {
    Header,  // `[a.b]` for the table holding the key; missing tables above it stay implicit
    Dotted,  // dotted keys (`a.b.c = 1`) in the nearest table that has lines of its own
  };

  /// Sets the value at `path`. A key that exists keeps its place, key text and spacing and gets
  /// the new value; a table standing there is removed first. A new key is written `key = value`
  /// after the last key of its table, indented like the line before it. An index step replaces
  /// that element of an array. Throws Error when a step crosses a value that is not a table, or
  /// an array of tables without an index.
  void set(const Path& path, Value value, NewTables new_tables = NewTables::Header);

  /// Removes the key, table, array of tables or element at `path`, with everything below it; the
  /// comments directly above a removed line go with it. Returns false when nothing is there.
  bool remove(const Path& path);

  /// Makes sure `path` names a table: a missing one gets an empty `[header]` after the last
  /// sub-table of the nearest table above it that exists (the end of the document for the top
  /// level), an implicit one gets its header just before its first sub-table. Tables of every
  /// other style, and inline tables, stay as they are. Throws Error when a value or an array of
  /// tables stands there.
  void ensure_table(const Path& path);

  /// Appends a `[[header]]` table to the array of tables at `path`, after the last table of the
  /// array (or, for a new array, where `ensure_table` puts a table), with the entries of the
  /// inline table `entries` as its lines. Returns the index of the new table. Throws Error when
  /// something else stands at `path`.
  size_t append_array_table(const Path& path, const Value& entries = Value::inline_table());

  /// Rewrites the inline table that is the value of the key at `path` as a `[header]` table,
  /// placed right after the lines of the table that held the key. Throws Error when there is no
  /// inline table there or it sits inside another value.
  void to_standard_table(const Path& path);

  /// Rewrites the `[header]` table at `path` as an inline table: a new key of the table above it
  /// (as `set` with dotted keys writes it), below the comment lines that stood above the header.
  /// Throws Error when it is not a `[header]` table, has tables below it or holds comments in
  /// its lines, which an inline table cannot keep.
  void to_inline_table(const Path& path);

 private:
  friend class Item;
  // How far a path reaches: the item at its first `matched` steps.
  struct Walk {
    Item item;
    size_t matched = 0;
  };

  const Node& node(uint32_t id) const;
  const Value& value_of(uint32_t id) const;
  Value& mutable_value_of(uint32_t id);
  std::optional<Item> step(const Item& item, const PathPart& part) const;
  Walk walk(const Path& path) const;
  void rebuild_tree();
  template <typename Change>
  void apply(Change&& change);

  const Item& require_parent(const Walk& found, const Path& path, std::string_view operation) const;
  std::vector<std::string> names_between(uint32_t ancestor, uint32_t id) const;
  std::string* last_line_end();
  Entry make_line(DottedKey key, Value value) const;
  void insert_line(uint32_t section, size_t index, Entry entry);
  void insert_entry(uint32_t table, DottedKey key, Value value);
  void refresh_depths(uint32_t id);
  Entry erase_line(uint32_t section, size_t index);
  Section erase_section(uint32_t section);
  void insert_section(size_t position, Section section);
  size_t end_of_subtree(uint32_t table) const;
  void materialize(uint32_t table);
  void remove_item(const Item& item);
  void ensure_table_at(const Path& path);
  void set_value(const Path& path, Value value, NewTables new_tables);
  void replace(const Item& item, Value value);

  bool bom_ = false;
  std::vector<Section> sections_;
  std::string trailing_;        // blank lines and comments after the last line
  std::string newline_ = "\n";  // the line break the text uses, for new lines
  std::unique_ptr<Tree> tree_;
};

}  // namespace zelvane::toml
