/*
 * Converts `At`, `Offset` and `Context` to JSON objects and back. Writing puts members in one by
 * one and leaves out absent optional ones. Reading hands `json::read_members` a table of rows,
 * each with a member name, a setter and, where the member is required, a `true` flag. `At` nests
 * the other two types, so its writer and its reader call theirs.
 */
#include "diffing/at.h"

#include <array>

#include "json/record.h"

namespace zelvane::diffing {
namespace {

using json::MemberRow;
using json::Value;

// An optional member: null reads as absent.
template <typename T, typename Read>
std::optional<T> optional_of(const Value& value, Read read) {
  // The null check comes before `read`, since the readers passed in reject null with a type error.
  if (value.is_null()) return std::nullopt;
  return read(value);
}

// Wraps the accessor in a free function so that `optional_of` can take it as its `read` argument,
// as it does `offset_from_value`.
std::string string_of(const Value& value) {
  return value.as_string();
}

std::uint64_t u64_of(const Value& value) {
  return value.as_u64();
}

}  // namespace

Value offset_to_value(const Offset& offset) {
  return json::Object{{"char", offset.char_}, {"byte", offset.byte}};
}

Value context_to_value(const Context& context) {
  return json::Object{{"expected", context.expected}, {"actual", context.actual}};
}

// Insertion order is the order in the output text, so these lines follow the declaration order of
// `At`. An absent optional member gets no key at all, not a null.
Value at_to_value(const At& at) {
  json::Object object;
  object.insert_or_assign("channel", at.channel);
  if (at.path) object.insert_or_assign("path", *at.path);
  object.insert_or_assign("kind", at.kind);
  if (at.line) object.insert_or_assign("line", *at.line);
  if (at.column) object.insert_or_assign("column", *at.column);
  if (at.offset) object.insert_or_assign("offset", offset_to_value(*at.offset));
  if (at.expected_type) object.insert_or_assign("expected_type", *at.expected_type);
  if (at.actual_type) object.insert_or_assign("actual_type", *at.actual_type);
  if (at.expected_len) object.insert_or_assign("expected_len", *at.expected_len);
  if (at.actual_len) object.insert_or_assign("actual_len", *at.actual_len);
  if (at.context) object.insert_or_assign("context", context_to_value(*at.context));
  return object;
}

Offset offset_from_value(const Value& value) {
  // Row order is also the array form's order: `[4, 5]` sets `char_` to 4 and `byte` to 5. Swapping
  // rows would silently change how arrays are read.
  static constexpr std::array<MemberRow<Offset>, 2> kRows = {{
      {"char", [](const Value& v, Offset& o) { o.char_ = v.as_u64(); }, true},
      {"byte", [](const Value& v, Offset& o) { o.byte = v.as_u64(); }, true},
  }};
  Offset offset;
  json::read_members(value, "struct Offset", kRows, offset);
  return offset;
}

Context context_from_value(const Value& value) {
  static constexpr std::array<MemberRow<Context>, 2> kRows = {{
      {"expected", [](const Value& v, Context& c) { c.expected = v.as_string(); }, true},
      {"actual", [](const Value& v, Context& c) { c.actual = v.as_string(); }, true},
  }};
  Context context;
  json::read_members(value, "struct Context", kRows, context);
  return context;
}

At at_from_value(const Value& value) {
  // A row's index is its position in the array form, so `kind` must stay third, at index 2, and a
  // new member needs a row here and a line in `at_to_value`. Rows without the flag may be missing;
  // `optional_of` covers the ones given as null.
  static constexpr std::array<MemberRow<At>, 11> kRows = {{
      {"channel", [](const Value& v, At& at) { at.channel = v.as_string(); }, true},
      {"path", [](const Value& v, At& at) { at.path = optional_of<std::string>(v, string_of); }},
      {"kind", [](const Value& v, At& at) { at.kind = v.as_string(); }, true},
      {"line", [](const Value& v, At& at) { at.line = optional_of<std::uint64_t>(v, u64_of); }},
      {"column", [](const Value& v, At& at) { at.column = optional_of<std::uint64_t>(v, u64_of); }},
      {"offset",
       [](const Value& v, At& at) { at.offset = optional_of<Offset>(v, offset_from_value); }},
      {"expected_type",
       [](const Value& v, At& at) { at.expected_type = optional_of<std::string>(v, string_of); }},
      {"actual_type",
       [](const Value& v, At& at) { at.actual_type = optional_of<std::string>(v, string_of); }},
      {"expected_len",
       [](const Value& v, At& at) { at.expected_len = optional_of<std::uint64_t>(v, u64_of); }},
      {"actual_len",
       [](const Value& v, At& at) { at.actual_len = optional_of<std::uint64_t>(v, u64_of); }},
      {"context",
       [](const Value& v, At& at) { at.context = optional_of<Context>(v, context_from_value); }},
  }};
  At at;
  json::read_members(value, "struct At", kRows, at);
  return at;
}

}  // namespace zelvane::diffing
