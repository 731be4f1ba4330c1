// The edits of a document. Each works on the lines and rebuilds the tree; when the tree refuses
// the result, the document goes back to what it was.
#include <algorithm>

#include "base/error.h"
#include "toml/document.h"
#include "toml/tree.h"

namespace zelvane::toml {
namespace {

constexpr auto npos = std::string_view::npos;

// Covers both `\n` and `\r\n`. Empty text counts as no break, which is how the last line of a text
// without a final line break is recognised.
bool ends_with_break(std::string_view text) {
  return text.ends_with('\n');
}

void strip_final_break(std::string& text) {
  if (text.ends_with('\n')) text.pop_back();
  if (text.ends_with('\r')) text.pop_back();
}

// The spaces that indent the line `leading` ends in.
std::string indentation(std::string_view leading) {
  const size_t line_feed = leading.rfind('\n');
  return std::string(leading.substr(line_feed == npos ? 0 : line_feed + 1));
}

// The blank lines `leading` starts with.
std::string_view blank_prefix(std::string_view leading) {
  size_t end = 0;
  // Only stretches closed by a line feed count, so the item's own indentation is never taken for a
  // blank line: `\n\n# c\n  ` gives `\n\n`. The result is a view into the argument and must not
  // outlive it.
  for (size_t line_feed; (line_feed = leading.find('\n', end)) != npos; end = line_feed + 1) {
    if (leading.substr(end, line_feed - end).find_first_not_of(" \t\r") != npos) break;
  }
  return leading.substr(0, end);
}

// The comment lines of `leading`: what follows its blank lines, without the indentation of the
// item it stands before.
std::string comment_lines(std::string_view leading) {
  const std::string_view rest = leading.substr(blank_prefix(leading).size());
  const size_t last = rest.rfind('\n');
  return last == npos ? std::string() : std::string(rest.substr(0, last + 1));
}

// The part of `leading` that a blank line parts from the item below it and that holds comments:
// everything before its last blank line. These comments speak of more than that item, so they
// stay when the item goes. Empty when there is no such part.
std::string_view detached_comments(std::string_view leading) {
  size_t start = 0;
  size_t last_blank = npos;
  for (size_t line_feed; (line_feed = leading.find('\n', start)) != npos; start = line_feed + 1) {
    if (leading.substr(start, line_feed - start).find_first_not_of(" \t\r") == npos) {
      last_blank = start;
    }
  }
  if (last_blank == npos) return {};
  // `# top\n\n# near\n` gives `# top\n`: the blank line itself is left out, so a caller that needs
  // the gap has to put it back.
  const std::string_view before = leading.substr(0, last_blank);
  return before.find('#') == npos ? std::string_view() : before;
}

// Whether `lead`, the text after the last line, already ends with a blank line.
bool ends_with_blank_line(std::string_view lead) {
  if (!ends_with_break(lead)) return false;
  lead.remove_suffix(1);
  if (lead.ends_with('\r')) lead.remove_suffix(1);
  const size_t line_feed = lead.rfind('\n');
  return lead.substr(line_feed == npos ? 0 : line_feed + 1).find_first_not_of(" \t\r") == npos;
}

DottedKey plain_key(const std::vector<std::string>& names) {
  DottedKey key;
  for (const std::string& name : names)
    key.push_back(Key{.name = name});
  return key;
}

// Index steps drop out because a TOML header cannot name an element: {"bin", 0, "name"} gives
// `bin.name`, which TOML reads as belonging to the latest `[[bin]]` above it. The position of the
// section thus decides which element it lands in.
std::vector<std::string> key_names(const Path& path) {
  std::vector<std::string> names;
  for (const PathPart& part : path) {
    if (!part.is_index()) names.emplace_back(part.key());
  }
  return names;
}

std::string shown(const Path& path, size_t count = npos) {
  std::string text;
  for (size_t i = 0; i < std::min(count, path.size()); ++i) {
    if (path[i].is_index()) {
      text += fmt::format("[{}]", path[i].index());
    } else {
      if (!text.empty()) text += '.';
      text += key_text(path[i].key());
    }
  }
  return text;
}

const char* kind_name(const Value& value) {
  switch (value.kind()) {
    case ValueKind::String:
      return "a string";
    case ValueKind::Integer:
      return "an integer";
    case ValueKind::Float:
      return "a float";
    case ValueKind::Boolean:
      return "a boolean";
    case ValueKind::OffsetDateTime:
    case ValueKind::LocalDateTime:
    case ValueKind::LocalDate:
    case ValueKind::LocalTime:
      return "a date-time";
    case ValueKind::Array:
      return "an array";
    case ValueKind::InlineTable:
      return "an inline table";
  }
  return "a value";
}

const char* describe(const Item& item) {
  switch (item.kind()) {
    case ItemKind::Table:
      return "a table";
    case ItemKind::ArrayOfTables:
      return "an array of tables";
    case ItemKind::Value:
      return kind_name(*item.value());
  }
  return "a value";
}

}  // namespace

// Runs `change` on the lines, then rebuilds the tree; when either fails, the lines are restored.
template <typename Change>
void Document::apply(Change&& change) {
  // Both parts that a change may touch are copied up front; the tree is not, since it can be built
  // again from them. While `change` runs, the tree still describes the lines as of the last
  // rebuild: node ids and names can be used, but section and entry indexes go stale once lines
  // move, so a change that looks something up after an edit calls rebuild_tree first.
  std::vector<Section> sections = sections_;
  std::string trailing = trailing_;
  try {
    change();
    rebuild_tree();
  } catch (...) {
    sections_ = std::move(sections);
    trailing_ = std::move(trailing);
    rebuild_tree();
    throw;
  }
}

// The value lives in sections_ of this non-const document, so casting the const away is allowed.
// Callers that may make it nest deeper follow up with refresh_depths.
Value& Document::mutable_value_of(uint32_t id) {
  return const_cast<Value&>(value_of(id));
}

// The missing steps of `path` from `found` on must be keys, and the item found must hold keys.
const Item& Document::require_parent(const Walk& found, const Path& path,
                                     std::string_view operation) const {
  // Checked first, so that later code may read key() from each missing step. For `bin[5].name`
  // with two tables the message names element 5 of `bin`.
  for (size_t i = found.matched; i < path.size(); ++i) {
    if (path[i].is_index()) {
      bail("cannot {} `{}`: there is no element {} in `{}`", operation, shown(path),
           path[i].index(), shown(path, i));
    }
  }
  if (!found.item.is_table_like()) {
    bail("cannot {} `{}`: `{}` is {}", operation, shown(path), shown(path, found.matched),
         describe(found.item));
  }
  return found.item;
}

std::vector<std::string> Document::names_between(uint32_t ancestor, uint32_t id) const {
  std::vector<std::string> names = tree_->path_names(id);
  // Only the length of the ancestor's path is used, so `ancestor` has to lie above `id`: from a to
  // a.b.c this leaves b and c.
  names.erase(names.begin(),
              names.begin() + static_cast<std::ptrdiff_t>(tree_->path_names(ancestor).size()));
  return names;
}

// Finds the string holding the very end of the text: the trailing comments if there are some, else
// the last entry or, in a section without entries, its header. Null means a document with neither
// lines nor trailing text.
std::string* Document::last_line_end() {
  if (!trailing_.empty()) return &trailing_;
  for (size_t s = sections_.size(); s-- > 0;) {
    Section& section = sections_[s];
    if (!section.entries.empty()) return &section.entries.back().trailing;
    if (section.kind != SectionKind::Root) return &section.trailing;
  }
  return nullptr;
}

// Gives the line the spacing `key = value`, while each key part keeps its name and its written
// form. The key must have at least one part.
Entry Document::make_line(DottedKey key, Value value) const {
  for (Key& part : key)
    part = Key{.name = std::move(part.name), .text = std::move(part.text)};
  key.back().after.assign(1, ' ');
  value.decor_ = {" ", ""};
  Entry entry;
  entry.key = std::move(key);
  entry.value = std::move(value);
  entry.trailing = newline_;
  return entry;
}

void Document::insert_line(uint32_t s, size_t index, Entry entry) {
  std::vector<Entry>& entries = sections_[s].entries;
  // The line before sets the indentation, or the line now at `index` when the new one goes first;
  // in a section without entries there is none to copy.
  const Entry* neighbour = index > 0                ? &entries[index - 1]
                           : index < entries.size() ? &entries[index]
                                                    : nullptr;
  if (neighbour != nullptr) entry.leading += indentation(neighbour->leading);
  std::string* previous = index > 0 ? &entries[index - 1].trailing
                          : s > 0   ? &sections_[s].trailing
                                    : nullptr;
  const bool at_end = s + 1 == sections_.size() && index == entries.size() && trailing_.empty();
  if (previous != nullptr && !ends_with_break(*previous)) {
    // The line before ended the text without a line break: so does the new one.
    *previous += newline_;
    if (at_end) strip_final_break(entry.trailing);
  }
  if (s == 0 && entries.empty()) {
    if (sections_.size() == 1) {
      // Comments of a document without lines stay above the first line.
      std::string lead = std::exchange(trailing_, "");
      // A lone `# c` without a break becomes `# c\n` above the new line, which then ends the text
      // without a break in its place.
      if (!lead.empty() && !ends_with_break(lead)) {
        lead += newline_;
        strip_final_break(entry.trailing);
      }
      entry.leading.insert(0, lead);
    } else if (blank_prefix(sections_[1].leading).empty()) {
      // Keeps the new first key apart from the first header: `[a]` becomes `x = 1`, a blank line,
      // then `[a]`.
      sections_[1].leading.insert(0, newline_);
    }
  }
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(index), std::move(entry));
}

void Document::insert_entry(uint32_t table, DottedKey key, Value value) {
  const Node& t = node(table);
  if (t.kind == ItemKind::Value || t.owner != kNoNode) {
    // Inside an inline table, a table made by dotted keys lives in its lines.
    const uint32_t holder = t.kind == ItemKind::Value ? table : t.owner;
    // For `p = { a.b = 1 }`, adding c to the table a has p as the holder and gives the key `a.c`
    // inside its braces.
    DottedKey full = plain_key(names_between(holder, table));
    full.insert(full.end(), key.begin(), key.end());
    mutable_value_of(holder).append_entry(std::move(full), std::move(value));
    refresh_depths(holder);
    return;
  }
  uint32_t s = 0;
  size_t index = 0;
  switch (t.style) {
    case TableStyle::Root:
    case TableStyle::Header:
    case TableStyle::ArrayElement:
      s = t.style == TableStyle::Root ? 0 : t.section;
      index = sections_[s].entries.size();
      break;
    case TableStyle::Dotted: {
      // After the last line of the table, with its dotted key.
      s = t.section;
      const std::vector<std::string> prefix = names_between(tree_->section_tables[s], table);
      const std::vector<Entry>& entries = sections_[s].entries;
      // Finds the last line whose key starts with the table's name inside this section. With `a.x
      // = 1` and `b = 2`, a new key y of a goes in at index 1, as `a.y` between the two.
      for (size_t i = 0; i < entries.size(); ++i) {
        const DottedKey& line_key = entries[i].key;
        if (line_key.size() <= prefix.size()) continue;
        bool match = true;
        for (size_t k = 0; k < prefix.size() && match; ++k)
          match = line_key[k].name == prefix[k];
        if (match) index = i + 1;
      }
      DottedKey full = plain_key(prefix);
      full.insert(full.end(), key.begin(), key.end());
      key = std::move(full);
      break;
    }
    case TableStyle::Implicit:
      // Callers give the table a header or move up to a table with lines before they come here.
      bail("an implicit table has no lines to add `{}` to", key_text(key.back().name));
  }
  insert_line(s, index, make_line(std::move(key), std::move(value)));
}

// After a value inside another changed, the containers around it learn how deep it nests.
void Document::refresh_depths(uint32_t id) {
  // Works from the inside out, so each container measures a child that is already up to date.
  for (; node(id).owner != kNoNode; id = node(id).owner) {
    mutable_value_of(node(id).owner).raise_depth(value_of(id));
  }
}

Entry Document::erase_line(uint32_t s, size_t index) {
  std::vector<Entry>& entries = sections_[s].entries;
  Entry removed = std::move(entries[index]);
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
  // The comments above the line go with it; blank lines that set it apart stay.
  if (index < entries.size() && blank_prefix(entries[index].leading).empty()) {
    entries[index].leading.insert(0, blank_prefix(removed.leading));
  }
  // A removed line without a break was the last of the text; the line before it then loses its
  // break, so `a = 1\nb = 2` without b is `a = 1`.
  if (!ends_with_break(removed.trailing)) {
    if (std::string* end = last_line_end()) strip_final_break(*end);
  }
  return removed;
}

Section Document::erase_section(uint32_t s) {
  Section removed = std::move(sections_[s]);
  // `s` has to be above 0, as the root section must stay in front. After the erase it names the
  // section that followed the removed one.
  sections_.erase(sections_.begin() + s);
  const std::string_view kept = detached_comments(removed.leading);
  if (!kept.empty()) {
    if (s < sections_.size()) {
      std::string& next = sections_[s].leading;
      // The kept comments were cut off before their blank line, so one is added again unless the
      // next header brings its own; without it they would read as comments of that header.
      next.insert(0, blank_prefix(next).empty() ? std::string(kept) + newline_ : std::string(kept));
    } else {
      trailing_.insert(0, kept);
    }
  } else if (s < sections_.size() && blank_prefix(sections_[s].leading).empty()) {
    sections_[s].leading.insert(0, blank_prefix(removed.leading));
  }
  const std::string& last =
      removed.entries.empty() ? removed.trailing : removed.entries.back().trailing;
  if (!ends_with_break(last) && trailing_.empty()) {
    if (std::string* end = last_line_end()) strip_final_break(*end);
  }
  return removed;
}

// Expects only comment lines in the section's leading text and sets the gap above it itself.
// `position` has to be at least 1, or the root section would lose its place at the front.
void Document::insert_section(size_t position, Section section) {
  std::string comments = std::move(section.leading);
  section.trailing = newline_;
  if (position < sections_.size()) {
    section.leading = newline_ + comments;
  } else {
    // At the end: after the comments that end the document, apart from the lines above.
    std::string lead = std::exchange(trailing_, "");
    bool content = !lead.empty();
    bool final_break = true;
    std::string* end = content ? &lead : last_line_end();
    if (end != nullptr) {
      content = true;
      if (!ends_with_break(*end)) {
        *end += newline_;
        final_break = false;
      }
    }
    // Appending `[b]` to `a = 1` without a final break: the line gets its break, `lead` becomes
    // one blank line and the header loses its break, giving `a = 1\n\n[b]`. An empty document gets
    // no blank line.
    if (content && !ends_with_blank_line(lead)) lead += newline_;
    section.leading = lead + comments;
    if (!final_break) {
      strip_final_break(section.entries.empty() ? section.trailing
                                                : section.entries.back().trailing);
    }
  }
  sections_.insert(sections_.begin() + static_cast<std::ptrdiff_t>(position), std::move(section));
}

// Gives the position just after the last section inside the table: with the sections root, [a],
// [a.b], [c] the answer for a is 3, before [c]. A table without a section in it passes the
// question to its parent, and the root takes the end. Inside an array of tables this keeps a new
// header above the next `[[...]]`, which would otherwise claim it.
size_t Document::end_of_subtree(uint32_t table) const {
  while (table != 0) {
    for (size_t s = sections_.size(); s-- > 1;) {
      if (tree_->within(tree_->section_tables[s], table)) return s + 1;
    }
    table = node(table).parent;
    if (node(table).kind == ItemKind::ArrayOfTables) table = node(table).parent;
  }
  return sections_.size();
}

void Document::materialize(uint32_t table) {
  for (size_t s = 1; s < sections_.size(); ++s) {
    if (!tree_->within(tree_->section_tables[s], table)) continue;
    Section section{.kind = SectionKind::Table, .key = plain_key(tree_->path_names(table))};
    // The new header takes over the blank lines and comments: `# c\n[a.b]` becomes `#
    // c\n[a]\n\n[a.b]`.
    section.leading = std::exchange(sections_[s].leading, newline_);
    section.trailing = newline_;
    sections_.insert(sections_.begin() + static_cast<std::ptrdiff_t>(s), std::move(section));
    // The table needs one header only, and the indexes in the tree no longer fit the sections
    // after the insertion.
    return;
  }
}

void Document::remove_item(const Item& item) {
  if (item.element_ != kNoNode) {
    mutable_value_of(item.node_).erase(item.element_);
    return;
  }
  const Node& n = node(item.node_);
  if (n.owner != kNoNode) {
    Value& holder = mutable_value_of(n.owner);
    if (holder.is_array()) {
      holder.erase(n.index);
    } else {
      holder.remove_prefix(names_between(n.owner, item.node_));
    }
    return;
  }
  // Everything below the item: its lines, wherever they are, and its sections.
  std::vector<std::pair<uint32_t, uint32_t>> lines;
  std::vector<uint32_t> sections;
  std::vector<uint32_t> stack{item.node_};
  while (!stack.empty()) {
    const Node& below = node(stack.back());
    stack.pop_back();
    if (below.kind == ItemKind::Value) {
      lines.emplace_back(below.section, below.index);
      continue;
    }
    if (below.style == TableStyle::Header || below.style == TableStyle::ArrayElement) {
      sections.push_back(below.section);
    }
    stack.insert(stack.end(), below.children.begin(), below.children.end());
  }
  // Highest positions first, so erasing one does not shift those still to come.
  std::sort(lines.rbegin(), lines.rend());
  std::sort(sections.rbegin(), sections.rend());
  for (const auto& [s, index] : lines) {
    // Lines of a section that goes as a whole are left to erase_section. Lines come before
    // sections because their positions count on the old section numbers.
    if (std::find(sections.begin(), sections.end(), s) == sections.end()) erase_line(s, index);
  }
  for (const uint32_t s : sections)
    erase_section(s);
}

void Document::ensure_table_at(const Path& path) {
  const Walk found = walk(path);
  if (found.matched == path.size()) {
    const Item& item = found.item;
    if (item.kind() == ItemKind::Table && item.style() == TableStyle::Implicit) {
      materialize(item.node_);
    } else if (!item.is_table_like()) {
      bail("cannot make `{}` a table: it is {}", shown(path), describe(item));
    }
    return;
  }
  const Item& parent = require_parent(found, path, "create the table");
  std::vector<std::string> missing;
  for (size_t i = found.matched; i < path.size(); ++i)
    missing.emplace_back(path[i].key());
  if (parent.kind() == ItemKind::Value) {
    // Below an inline table, a table can only be another inline table.
    insert_entry(parent.node_, plain_key(missing), Value::inline_table());
    return;
  }
  // The header spells the full path, so tables missing in between need no lines and come out
  // implicit.
  insert_section(end_of_subtree(parent.node_),
                 Section{.kind = SectionKind::Table, .key = plain_key(key_names(path))});
}

void Document::set_value(const Path& path, Value value, NewTables new_tables) {
  Walk found = walk(path);
  if (found.matched == path.size()) {
    if (found.item.kind() == ItemKind::Value) {
      replace(found.item, std::move(value));
      return;
    }
    if (path.back().is_index()) {
      bail("cannot set `{}`: an array of tables holds tables only", shown(path));
    }
    // A table gives way to the value.
    remove_item(found.item);
    rebuild_tree();
    // The removed table may have been all that made its parents exist: without `[a.b]`, an
    // implicit a is gone too, and matched drops from 2 to 0.
    found = walk(path);
  }
  const Item parent = require_parent(found, path, "set");
  const std::string name(path.back().key());
  const bool tables_missing = found.matched + 1 < path.size();
  const bool implicit = parent.kind() == ItemKind::Table && parent.style() == TableStyle::Implicit;
  if (new_tables == NewTables::Header && parent.kind() == ItemKind::Table &&
      (tables_missing || implicit)) {
    const Path table_path(path.begin(), path.end() - 1);
    ensure_table_at(table_path);
    // {"a", "b", "c"} in an empty document makes `[a.b]` and puts c below it. The tree is rebuilt
    // in between because the new table has no node yet.
    rebuild_tree();
    insert_entry(get(table_path)->node_, plain_key({name}), std::move(value));
    return;
  }
  // Dotted keys, written in the nearest table that has lines of its own.
  std::vector<std::string> names;
  for (size_t i = found.matched; i < path.size(); ++i)
    names.emplace_back(path[i].key());
  uint32_t anchor = parent.node_;
  // With only `[a.b]` present, setting a.c in dotted form climbs from the implicit a to the root
  // and writes `a.c` there. An inline table or a table of another style stops the climb at once.
  while (node(anchor).kind == ItemKind::Table && node(anchor).style == TableStyle::Implicit) {
    names.insert(names.begin(), node(anchor).name);
    anchor = node(anchor).parent;
  }
  insert_entry(anchor, plain_key(names), std::move(value));
}

void Document::replace(const Item& item, Value value) {
  if (item.element_ != kNoNode) {
    Value& array = mutable_value_of(item.node_);
    Value& element = array.items_[item.element_];
    value.decor_ = element.decor_;
    element = std::move(value);
    array.raise_depth(element);
    refresh_depths(item.node_);
    return;
  }
  Value& old = mutable_value_of(item.node_);
  value.decor_ = old.decor_;
  old = std::move(value);
  refresh_depths(item.node_);
}

void Document::set(const Path& path, Value value, NewTables new_tables) {
  if (path.empty()) bail("cannot set the whole document to a value");
  apply([&] { set_value(path, std::move(value), new_tables); });
}

bool Document::remove(const Path& path) {
  // The walk may stay outside apply because nothing rebuilds the tree before remove_item has used
  // it. An empty path is turned down, as the root cannot go.
  const Walk found = walk(path);
  if (path.empty() || found.matched < path.size()) return false;
  apply([&] { remove_item(found.item); });
  return true;
}

void Document::ensure_table(const Path& path) {
  if (path.empty()) return;
  apply([&] { ensure_table_at(path); });
}

size_t Document::append_array_table(const Path& path, const Value& entries) {
  if (!entries.is_inline_table()) bail("the lines of a new table must come as an inline table");
  if (path.empty()) bail("cannot append a table to the whole document");
  size_t index = 0;
  apply([&] {
    const Walk found = walk(path);
    size_t position = 0;
    if (found.matched == path.size()) {
      const Item& item = found.item;
      if (item.kind() != ItemKind::ArrayOfTables) {
        const Value* v = item.value();
        if (v != nullptr && v->is_array())
          bail("cannot append to the static array `{}`", shown(path));
        bail("cannot append a table to `{}`: it is {}", shown(path), describe(item));
      }
      const std::vector<uint32_t>& tables = node(item.node_).children;
      // An array of tables exists only through its `[[header]]` lines, so it has at least one
      // child and back() is valid. The new table goes after the last one's sub-tables, which would
      // otherwise change owner.
      position = end_of_subtree(tables.back());
      index = tables.size();
    } else {
      const Item& parent = require_parent(found, path, "append a table to");
      if (parent.kind() == ItemKind::Value) {
        bail("cannot append a table to `{}`: `{}` is an inline table", shown(path),
             shown(path, found.matched));
      }
      position = end_of_subtree(parent.node_);
    }
    Section section{.kind = SectionKind::ArrayOfTables, .key = plain_key(key_names(path))};
    for (size_t i = 0; i < entries.keys().size(); ++i) {
      section.entries.push_back(make_line(entries.keys()[i], entries.items()[i]));
    }
    insert_section(position, std::move(section));
  });
  return index;
}

void Document::to_standard_table(const Path& path) {
  apply([&] {
    const Walk found = walk(path);
    if (path.empty() || found.matched < path.size()) {
      bail("cannot make `{}` a [header] table: there is nothing there", shown(path));
    }
    const Item& item = found.item;
    if (item.kind() == ItemKind::Table) return;
    if (!item.is_table_like()) {
      bail("cannot make `{}` a [header] table: it is {}", shown(path), describe(item));
    }
    const Node& n = node(item.node_);
    if (n.owner != kNoNode) {
      bail("cannot make `{}` a [header] table: it sits inside another value", shown(path));
    }
    const uint32_t s = n.section;
    // Cut out first, while the tree's positions still fit the lines; the returned entry holds the
    // comments, key and value needed below.
    Entry line = erase_line(s, n.index);
    std::vector<std::string> names;
    // In `[a]`, the line `b.c = { x = 1 }` becomes `[a.b.c]` with the line `x = 1`.
    if (s > 0) {
      for (const Key& part : sections_[s].key)
        names.push_back(part.name);
    }
    for (const Key& part : line.key)
      names.push_back(part.name);
    Section section{.kind = SectionKind::Table, .key = plain_key(names)};
    section.leading = comment_lines(line.leading);
    for (size_t i = 0; i < line.value.keys().size(); ++i) {
      section.entries.push_back(make_line(line.value.keys()[i], line.value.items()[i]));
    }
    // Right after the lines that held the key, ahead of any later `[[...]]` header, so that the
    // name still resolves to the same table.
    insert_section(s + 1, std::move(section));
  });
}

void Document::to_inline_table(const Path& path) {
  apply([&] {
    const Walk found = walk(path);
    if (path.empty() || found.matched < path.size()) {
      bail("cannot make `{}` an inline table: there is nothing there", shown(path));
    }
    const Item& item = found.item;
    if (item.is_table_like() && item.kind() == ItemKind::Value) return;
    if (item.kind() != ItemKind::Table || item.style() != TableStyle::Header) {
      bail("cannot make `{}` an inline table: it is {}", shown(path),
           item.kind() == ItemKind::Table ? "not a [header] table" : describe(item));
    }
    const uint32_t table = item.node_;
    const uint32_t s = node(table).section;
    for (size_t other = 1; other < sections_.size(); ++other) {
      if (other != s && tree_->within(tree_->section_tables[other], table)) {
        bail("cannot make `{}` an inline table: it has tables below it", shown(path));
      }
    }
    const Section& section = sections_[s];
    bool comments = section.trailing.find('#') != std::string::npos;
    for (const Entry& entry : section.entries) {
      comments = comments || entry.leading.find('#') != std::string::npos ||
                 entry.trailing.find('#') != std::string::npos;
    }
    if (comments) {
      bail(
          "cannot make `{}` an inline table: its lines hold comments, which an inline table "
          "cannot keep",
          shown(path));
    }
    // Filled before erase_section, because `section` refers to an element that the erase removes.
    Value inline_table = Value::inline_table();
    for (const Entry& entry : section.entries)
      inline_table.append_entry(entry.key, entry.value);
    const Section removed = erase_section(s);
    // Without this the lookup in set_value would still find the erased table.
    rebuild_tree();
    // With `[a]` present, `[a.b]` becomes a key b among the lines of `[a]`; with a only implicit
    // it becomes `a.b` in the root section.
    set_value(path, std::move(inline_table), NewTables::Dotted);
    // The comments above the header now stand above the line.
    const std::string above = comment_lines(removed.leading);
    if (!above.empty()) {
      rebuild_tree();
      const Node& line = node(get(path)->node_);
      std::string& leading = sections_[line.section].entries[line.index].leading;
      leading.insert(blank_prefix(leading).size(), above);
    }
  });
}

}  // namespace zelvane::toml
