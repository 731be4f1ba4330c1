// TOML values that keep the text they were written with, and the keys that name them: a document
// written back shows every value it did not change exactly as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelvane::toml {

/// How deep arrays and inline tables may nest. Deeper text is refused, so no reader or writer
/// recursion can exhaust the stack.
inline constexpr int kMaxDepth = 128;

/// Marks a position that does not come from parsed text.
inline constexpr uint32_t kNoOffset = UINT32_MAX;

enum class ValueKind : uint8_t {
  String,
  Integer,
  Float,
  Boolean,
  OffsetDateTime,
  LocalDateTime,
  LocalDate,
  LocalTime,
  Array,
  InlineTable,
};

/// A calendar date.
struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
};

/// The days of `month` (1 to 12) in `year` of the Gregorian calendar.
int days_in_month(int year, int month);

/// A time of day; `nanosecond` is the fraction of the second, cut after nine digits.
struct Time {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanosecond = 0;
};

/// The fields of a date-time value: an offset date-time has all three, a local date-time no
/// offset, a local date only the date and a local time only the time.
struct DateTime {
  std::optional<Date> date;
  std::optional<Time> time;
  std::optional<int> offset_minutes;  // east of UTC; `Z` is 0
};

/// One part of a key: its name and how it was written.
struct Key {
  std::string name;
  std::string text;    // the quoted form as written; empty for a bare key or one made by editing
  std::string before;  // spaces before the part in a dotted key, a header or an inline table
  std::string after;   // spaces after it
  uint32_t offset = kNoOffset;  // where the part starts in the parsed text, for messages
};

/// A key of one or more parts, written with dots between them.
using DottedKey = std::vector<Key>;

/// The text of `name` as a key part: bare when it can be, else a basic string.
std::string key_text(std::string_view name);

/// A dotted key for messages: the parts' names as key text, joined by dots (`a."b c"`).
std::string key_path_text(std::span<const std::string> names);

/// Appends `key` as written, with the spacing around its parts.
void write_key(std::string& out, const DottedKey& key);

/// Whitespace and comments around a value inside its line, array or inline table.
struct Decor {
  std::string before;
  std::string after;
};

/// One TOML value. Scalars keep their source text; arrays and inline tables keep the spacing and
/// comments between their items, so that a value written back reads as it was written.
class Value {
 public:
  /// The empty string.
  Value();

  /// A string, written as a basic string with escapes.
  static Value string(std::string_view text);
  static Value integer(int64_t number);
  /// A float, written in its shortest form that reads back the same (`1.0`, `1e+300`, `nan`).
  static Value floating(double number);
  static Value boolean(bool flag);
  /// A date-time of the kind its fields give. Throws Error for a field out of range.
  static Value date_time(const DateTime& fields);
  /// An array holding `items`, written `[a, b]`.
  static Value array(std::vector<Value> items = {});
  /// An empty inline table, written `{}`; `set` adds to it.
  static Value inline_table();
  /// Reads one value written in TOML, such as `"1"` or `{ version = "3" }`. Throws Error naming
  /// the line and column of the fault.
  static Value parse(std::string_view text);

  ValueKind kind() const { return kind_; }
  bool is_array() const { return kind_ == ValueKind::Array; }
  bool is_inline_table() const { return kind_ == ValueKind::InlineTable; }

  /// The decoded text of a string; nullptr for other kinds.
  const std::string* as_string() const;
  std::optional<int64_t> as_integer() const;
  std::optional<double> as_float() const;
  std::optional<bool> as_bool() const;
  /// The fields of any of the four date-time kinds; nullptr for other kinds.
  const DateTime* as_date_time() const;

  /// The value as TOML text, without the spacing around it: scalars as written.
  std::string to_toml() const;

  /// The elements of an array, or the values of an inline table's entries; empty for scalars.
  std::span<const Value> items() const { return items_; }
  /// The keys of an inline table's entries, one per item, in order; empty for other kinds.
  std::span<const DottedKey> keys() const { return keys_; }

  /// Appends `item` to an array, laid out like the items before it. Throws Error when this is
  /// not an array or the nesting gets too deep.
  void push(Value item);
  /// Inserts `item` before the element at `index` (at most the size). Throws Error as `push`.
  void insert(size_t index, Value item);
  /// Removes the element at `index` of an array; returns false when there is none.
  bool erase(size_t index);

  /// The value of the entry written with the one-part key `name` in an inline table; nullptr when
  /// there is none or this is not an inline table.
  const Value* find(std::string_view name) const;
  /// Sets `name` in an inline table: an entry that exists gets the new value in its place and
  /// spacing (entries written with dotted keys below `name` give way to it); a new one is
  /// appended as `name = value`. Throws Error when this is not an inline table.
  void set(std::string_view name, Value value);
  /// Removes `name`, and the dotted keys below it, from an inline table; returns whether
  /// anything was removed.
  bool remove(std::string_view name);

 private:
  friend class Parser;
  friend class Document;

  using Scalar = std::variant<std::string, int64_t, double, bool, DateTime>;

  Value(ValueKind kind, Scalar scalar, std::string text);
  void require(ValueKind kind, std::string_view operation) const;
  void add_item(size_t index, Value item);
  void append_entry(DottedKey key, Value value);
  bool remove_prefix(std::span<const std::string> names);
  void raise_depth(const Value& item);
  // Appends the value with the spacing around it, or without.
  void write(std::string& out) const;
  void write_body(std::string& out) const;

  ValueKind kind_ = ValueKind::String;
  Scalar scalar_;
  std::string text_;             // scalars: the source text
  std::vector<Value> items_;     // array elements or inline-table values
  std::vector<DottedKey> keys_;  // inline tables: the key of each item
  std::string trailing_;         // text before the closing bracket not owned by an item
  bool trailing_comma_ = false;  // arrays: a comma after the last element
  uint16_t depth_ = 0;           // levels of arrays and inline tables, this one included
  Decor decor_;
};

}  // namespace zelvane::toml
