/*
 * Builds, edits and writes TOML values while keeping the spacing and comments around them. The
 * factories give a scalar its text at once and writing emits that text, while arrays and inline
 * tables are written from their items, each wrapped in its decor. Edits pass decor between
 * neighbours: what stands before the closing bracket belongs either to the last item or to
 * `trailing_`, and an edit has to hand it on to whichever item ends up last. In an inline table
 * `keys_` and `items_` run in parallel, so entries are added and erased in both at the same index.
 */
#include "toml/value.h"

#include <cmath>

#include "base/error.h"
#include "base/escapes.h"
#include "base/numbers.h"
#include "toml/parser.h"
#include "toml/tree.h"

namespace zelvane::toml {
namespace {

// An empty name is not bare, and neither is one with a byte outside ASCII, so `key_text` quotes
// both.
bool is_bare_key(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// A basic string with the escapes TOML needs: quote, backslash and control characters.
std::string basic_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    if (const std::string_view escape = short_escape(c); !escape.empty()) {
      out += escape;
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{:04X}", static_cast<unsigned>(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// The shortest text that reads back as `number`, always with a fraction or an exponent.
std::string float_text(double number) {
  if (std::isnan(number)) return "nan";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  return debug_f64(number);
}

std::string date_time_text(const DateTime& fields) {
  std::string text;
  if (fields.date) {
    const Date& d = *fields.date;
    // The month is checked before `days_in_month` uses it as an array index, so the order of these
    // tests matters.
    if (d.year < 0 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 ||
        d.day > days_in_month(d.year, d.month)) {
      bail("invalid date {:04}-{:02}-{:02}", d.year, d.month, d.day);
    }
    text += fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
  }
  if (fields.time) {
    const Time& t = *fields.time;
    // Second 60 is let through for leap seconds.
    if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 ||
        t.second > 60 || t.nanosecond < 0 || t.nanosecond > 999'999'999) {
      bail("invalid time {:02}:{:02}:{:02}.{:09}", t.hour, t.minute, t.second, t.nanosecond);
    }
    if (fields.date) text += 'T';
    text += fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
    if (t.nanosecond != 0) {
      // Padding to nine digits keeps the leading zeros, then the trailing ones are cut: 120000000
      // gives `.12` and 5000000 gives `.005`.
      std::string fraction = fmt::format("{:09}", t.nanosecond);
      fraction.erase(fraction.find_last_not_of('0') + 1);
      text += '.' + fraction;
    }
  }
  if (fields.offset_minutes) {
    const int offset = *fields.offset_minutes;
    if (offset <= -24 * 60 || offset >= 24 * 60) bail("invalid offset of {} minutes", offset);
    if (offset == 0) {
      text += 'Z';
    } else {
      // Hours and minutes come from the magnitude, since dividing a negative offset would make
      // both parts negative: -90 gives `-01:30`.
      const int magnitude = offset < 0 ? -offset : offset;
      text += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    }
  }
  return text;
}

// The line break and indentation that open `before`'s last line, or "" when `before` holds no
// line break: how an item on its own line is introduced.
std::string line_opening(std::string_view before) {
  const size_t last = before.rfind('\n');
  if (last == std::string_view::npos) return "";
  // A `\r` before the break belongs to it, so text with CRLF line ends keeps them.
  const size_t start = last > 0 && before[last - 1] == '\r' ? last - 1 : last;
  std::string_view indent = before.substr(last + 1);
  indent = indent.substr(0, indent.find_first_not_of(" \t"));
  return std::string(before.substr(start, last + 1 - start)) + std::string(indent);
}

// True for empty text too; a line break or a comment makes it false.
bool is_spaces(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

// `month` indexes the table unchecked, so callers must make sure of its range first.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string key_text(std::string_view name) {
  return is_bare_key(name) ? std::string(name) : basic_string(name);
}

std::string key_path_text(std::span<const std::string> names) {
  std::string text;
  for (const std::string& name : names) {
    // Empty `text` means this is the first part, because `key_text` gives two quotes even for an
    // empty name.
    if (!text.empty()) text += '.';
    text += key_text(name);
  }
  return text;
}

Value::Value() : Value(ValueKind::String, std::string(), "\"\"") {}

// An array or inline table counts as one level by itself and a scalar as none, which `raise_depth`
// builds on.
Value::Value(ValueKind kind, Scalar scalar, std::string text)
    : kind_(kind),
      scalar_(std::move(scalar)),
      text_(std::move(text)),
      depth_(kind == ValueKind::Array || kind == ValueKind::InlineTable ? 1 : 0) {}

Value Value::string(std::string_view text) {
  return Value(ValueKind::String, std::string(text), basic_string(text));
}

Value Value::integer(int64_t number) {
  return Value(ValueKind::Integer, number, std::to_string(number));
}

Value Value::floating(double number) {
  return Value(ValueKind::Float, number, float_text(number));
}

Value Value::boolean(bool flag) {
  return Value(ValueKind::Boolean, flag, flag ? "true" : "false");
}

// The fields present decide the kind, so a date with an offset but no time ends in the error
// branch. Their ranges are checked afterwards, in `date_time_text`.
Value Value::date_time(const DateTime& fields) {
  ValueKind kind;
  if (fields.date && fields.time) {
    kind = fields.offset_minutes ? ValueKind::OffsetDateTime : ValueKind::LocalDateTime;
  } else if (fields.date && !fields.offset_minutes) {
    kind = ValueKind::LocalDate;
  } else if (fields.time && !fields.offset_minutes) {
    kind = ValueKind::LocalTime;
  } else {
    bail("a date-time needs a date or a time, and an offset only with both");
  }
  return Value(kind, fields, date_time_text(fields));
}

// Going through `push` gives each item its separator and its depth check.
Value Value::array(std::vector<Value> items) {
  Value array(ValueKind::Array, std::string(), std::string());
  for (Value& item : items)
    array.push(std::move(item));
  return array;
}

Value Value::inline_table() {
  return Value(ValueKind::InlineTable, std::string(), std::string());
}

Value Value::parse(std::string_view text) {
  Value value = Parser(text).single_value();
  // The keys of inline tables must not clash: the tree of a one-line document checks them.
  std::vector<Section> sections(1);
  // The entry holds a copy, so `value` is returned as parsed. The tree itself is dropped: what
  // counts is that building it throws on a clash.
  sections[0].entries.push_back(Entry{.key = {Key{.name = "value"}}, .value = value});
  build_tree(sections, text);
  return value;
}

// Tests the kind and not the variant, since arrays and inline tables made here also hold an empty
// string in `scalar_`. The pointer refers into this value and must not outlive it.
const std::string* Value::as_string() const {
  return kind_ == ValueKind::String ? &std::get<std::string>(scalar_) : nullptr;
}

std::optional<int64_t> Value::as_integer() const {
  if (kind_ != ValueKind::Integer) return std::nullopt;
  return std::get<int64_t>(scalar_);
}

std::optional<double> Value::as_float() const {
  if (kind_ != ValueKind::Float) return std::nullopt;
  return std::get<double>(scalar_);
}

std::optional<bool> Value::as_bool() const {
  if (kind_ != ValueKind::Boolean) return std::nullopt;
  return std::get<bool>(scalar_);
}

const DateTime* Value::as_date_time() const {
  switch (kind_) {
    case ValueKind::OffsetDateTime:
    case ValueKind::LocalDateTime:
    case ValueKind::LocalDate:
    case ValueKind::LocalTime:
      return &std::get<DateTime>(scalar_);
    default:
      return nullptr;
  }
}

std::string Value::to_toml() const {
  std::string out;
  write_body(out);
  return out;
}

void write_key(std::string& out, const DottedKey& key) {
  for (size_t i = 0; i < key.size(); ++i) {
    if (i > 0) out += '.';
    const Key& part = key[i];
    out += part.before;
    out += part.text.empty() ? key_text(part.name) : part.text;
    out += part.after;
  }
}

void Value::write(std::string& out) const {
  out += decor_.before;
  write_body(out);
  out += decor_.after;
}

void Value::write_body(std::string& out) const {
  switch (kind_) {
    case ValueKind::Array:
      out += '[';
      for (size_t i = 0; i < items_.size(); ++i) {
        items_[i].write(out);
        // With a trailing comma the last element gets one as well, while an empty array gets none
        // whatever the flag says.
        if (i + 1 < items_.size() || trailing_comma_) out += ',';
      }
      out += trailing_;
      out += ']';
      break;
    case ValueKind::InlineTable:
      out += '{';
      for (size_t i = 0; i < items_.size(); ++i) {
        write_key(out, keys_[i]);
        out += '=';
        items_[i].write(out);
        if (i + 1 < items_.size()) out += ',';
      }
      out += trailing_;
      out += '}';
      break;
    default:
      out += text_;
  }
}

void Value::require(ValueKind kind, std::string_view operation) const {
  if (kind_ != kind) {
    bail("cannot {}: the value is not {}", operation,
         kind == ValueKind::Array ? "an array" : "an inline table");
  }
}

// The new level is one more than the item's own: a scalar gives 1, and an item already 128 deep
// gives 129 and is refused.
void Value::raise_depth(const Value& item) {
  const int depth = item.depth_ + 1;
  if (depth > kMaxDepth) {
    bail("arrays and inline tables nest deeper than {} levels", kMaxDepth);
  }
  if (depth > depth_) depth_ = static_cast<uint16_t>(depth);
}

void Value::push(Value item) {
  require(ValueKind::Array, "add an element");
  add_item(items_.size(), std::move(item));
}

void Value::insert(size_t index, Value item) {
  require(ValueKind::Array, "add an element");
  // An index equal to the size is allowed and appends, as `push` does.
  if (index > items_.size()) {
    bail("cannot insert at {}: the array has {} elements", index, items_.size());
  }
  add_item(index, std::move(item));
}

// Adds an array element with the spacing of its neighbours: on its own line in an array written
// one element a line, else after ", ".
void Value::add_item(size_t index, Value item) {
  // Throws before anything changes, so a refused item leaves the array as it was.
  raise_depth(item);
  item.decor_ = {};
  const size_t count = items_.size();
  if (count == 0) {
    // Braces evaluate left to right, so `before` copies the spacing and then `after` takes it: `[
    // ]` becomes `[ "x" ]`. Text with a line break or comment stays in `trailing_`, behind the new
    // element.
    if (is_spaces(trailing_)) item.decor_ = {trailing_, std::exchange(trailing_, "")};
  } else if (index < count) {
    // The new element takes the place of the one it goes before, which moves on a separator.
    Value& next = items_[index];
    std::string separator = line_opening(next.decor_.before);
    if (separator.empty()) {
      // `next` may be the first element, whose spacing belongs to the bracket, so the separator is
      // read from the element after it: `[1,2]` stays tight, and a lone element gets a space.
      const bool spaced = index + 1 < count && is_spaces(items_[index + 1].decor_.before);
      separator = spaced ? items_[index + 1].decor_.before : " ";
    }
    item.decor_.before = std::exchange(next.decor_.before, separator);
  } else {
    Value& last = items_.back();
    // `gap` is the text between the last element, or its trailing comma, and the closing bracket.
    std::string& gap = trailing_comma_ ? trailing_ : last.decor_.after;
    const std::string opening = line_opening(last.decor_.before);
    const size_t line_end = gap.rfind('\n');
    if (line_end != std::string::npos) {
      // The array closes on a line of its own: the new element takes a line before it, and a
      // comment after the last element stays on that element's line.
      const size_t break_start =
          line_end > 0 && gap[line_end - 1] == '\r' ? line_end - 1 : line_end;
      const size_t indent_start = opening.find_first_not_of("\r\n");
      // For `"b"  # last` with the bracket on the next line, the gap is the comment and its break.
      // The new element takes both plus the indentation of `"b"`, and the gap keeps only the
      // break, so the comma lands before the comment.
      item.decor_.before = gap.substr(0, line_end + 1) +
                           (indent_start == std::string::npos ? "" : opening.substr(indent_start));
      gap = gap.substr(break_start, line_end + 1 - break_start) + gap.substr(line_end + 1);
    } else if (!opening.empty()) {
      item.decor_.before = opening;
    } else {
      // With one element there is no separator to copy, as its spacing follows the bracket; hence
      // the plain space.
      item.decor_.before =
          count >= 2 && is_spaces(last.decor_.before) ? last.decor_.before : std::string(" ");
    }
    // Without a trailing comma the gap was the old last element's, and the new one now stands
    // before the bracket.
    if (!trailing_comma_) item.decor_.after = std::exchange(gap, "");
  }
  // Inserting can move the items, so no reference to a neighbour may be used past this point.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
}

bool Value::erase(size_t index) {
  if (kind_ != ValueKind::Array || index >= items_.size()) return false;
  Value removed = std::move(items_[index]);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  if (items_.empty()) {
    // Keeps the spacing inside the brackets: `[ 1 ]` becomes `[ ]`.
    if (!trailing_comma_) trailing_ = removed.decor_.after + trailing_;
    trailing_comma_ = false;
  } else if (index == 0) {
    items_.front().decor_.before = removed.decor_.before;
  } else if (index == items_.size() && !trailing_comma_) {
    items_.back().decor_.after = removed.decor_.after;
  }
  return true;
}

// Dotted keys are passed over: with only `b.c = 2`, neither `b` nor `c` is found. The pointer is
// good until the table is next edited.
const Value* Value::find(std::string_view name) const {
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i].size() == 1 && keys_[i].front().name == name) return &items_[i];
  }
  return nullptr;
}

void Value::set(std::string_view name, Value value) {
  require(ValueKind::InlineTable, "set a key");
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i].size() == 1 && keys_[i].front().name == name) {
      raise_depth(value);
      value.decor_ = items_[i].decor_;
      items_[i] = std::move(value);
      return;
    }
  }
  // No one-part key matched, but dotted keys starting with `name` would clash with the new entry,
  // so they go first.
  remove(name);
  append_entry({Key{.name = std::string(name)}}, std::move(value));
}

// `key` must have at least one part. Its old spacing is dropped, while the quoted form is kept.
void Value::append_entry(DottedKey key, Value value) {
  raise_depth(value);
  for (Key& part : key)
    part = Key{.name = std::move(part.name), .text = std::move(part.text)};
  key.front().before.assign(1, ' ');
  key.back().after.assign(1, ' ');
  value.decor_ = {" ", ""};
  if (items_.empty()) {
    value.decor_.after = " ";
    trailing_.clear();
  } else {
    // The former last value gives up its spacing before the brace, so the comma follows it
    // directly.
    value.decor_.after = std::exchange(items_.back().decor_.after, "");
  }
  keys_.push_back(std::move(key));
  items_.push_back(std::move(value));
}

bool Value::remove(std::string_view name) {
  const std::string names[] = {std::string(name)};
  return remove_prefix(names);
}

// Removes the entries whose key starts with all of `names`; an empty list matches every entry.
bool Value::remove_prefix(std::span<const std::string> names) {
  if (kind_ != ValueKind::InlineTable) return false;
  bool removed = false;
  // Running backwards keeps the indexes still to be visited valid after an erase. It also lets the
  // spacing before the brace pass down when several entries at the end go.
  for (size_t i = keys_.size(); i-- > 0;) {
    const DottedKey& key = keys_[i];
    if (key.size() < names.size()) continue;
    bool match = true;
    for (size_t k = 0; k < names.size() && match; ++k)
      match = key[k].name == names[k];
    if (!match) continue;
    removed = true;
    const bool last = i + 1 == keys_.size();
    if (last && i > 0) items_[i - 1].decor_.after = items_[i].decor_.after;
    // The entry that becomes first takes over the spacing after the opening brace: `{a=10, d = 3}`
    // becomes `{d = 3}`.
    if (i == 0 && !last) keys_[1].front().before = keys_[0].front().before;
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i));
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (items_.empty()) trailing_.clear();
  return removed;
}

}  // namespace zelvane::toml
