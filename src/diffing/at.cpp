#include "diffing/at.h"

#include <array>

#include "json/record.h"

namespace zelvane::diffing {
namespace {

using json::RecordField;
using json::Value;

constexpr std::array<RecordField, 2> kOffsetFields = {{{"char", true}, {"byte", true}}};
constexpr std::array<RecordField, 2> kContextFields = {{{"expected", true}, {"actual", true}}};
constexpr std::array<RecordField, 11> kAtFields = {{
    {"channel", true},
    {"path", false},
    {"kind", true},
    {"line", false},
    {"column", false},
    {"offset", false},
    {"expected_type", false},
    {"actual_type", false},
    {"expected_len", false},
    {"actual_len", false},
    {"context", false},
}};

// An optional member: null reads as absent.
template <typename T, typename Read>
std::optional<T> optional_of(const Value& value, Read read) {
  if (value.is_null()) return std::nullopt;
  return read(value);
}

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
  Offset offset;
  json::read_record(value, "struct Offset", kOffsetFields, [&](std::size_t i, const Value& v) {
    (i == 0 ? offset.char_ : offset.byte) = v.as_u64();
  });
  return offset;
}

Context context_from_value(const Value& value) {
  Context context;
  json::read_record(value, "struct Context", kContextFields, [&](std::size_t i, const Value& v) {
    (i == 0 ? context.expected : context.actual) = v.as_string();
  });
  return context;
}

At at_from_value(const Value& value) {
  At at;
  json::read_record(value, "struct At", kAtFields, [&](std::size_t i, const Value& v) {
    switch (i) {
      case 0:
        at.channel = v.as_string();
        break;
      case 1:
        at.path = optional_of<std::string>(v, string_of);
        break;
      case 2:
        at.kind = v.as_string();
        break;
      case 3:
        at.line = optional_of<std::uint64_t>(v, u64_of);
        break;
      case 4:
        at.column = optional_of<std::uint64_t>(v, u64_of);
        break;
      case 5:
        at.offset = optional_of<Offset>(v, offset_from_value);
        break;
      case 6:
        at.expected_type = optional_of<std::string>(v, string_of);
        break;
      case 7:
        at.actual_type = optional_of<std::string>(v, string_of);
        break;
      case 8:
        at.expected_len = optional_of<std::uint64_t>(v, u64_of);
        break;
      case 9:
        at.actual_len = optional_of<std::uint64_t>(v, u64_of);
        break;
      case 10:
        at.context = optional_of<Context>(v, context_from_value);
        break;
    }
  });
  return at;
}

}  // namespace zelvane::diffing
