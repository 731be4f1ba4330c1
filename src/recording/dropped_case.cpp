/*
 * Converts left-out inputs to and from JSON and builds the entry for one input. Reading accepts
 * the object form that writing produces and also a plain array of three strings, and both paths
 * fill the same array of fields before the result is built.
 */
#include "recording/dropped_case.h"

#include <fmt/format.h>

#include <array>

#include "base/error.h"
#include "base/hash.h"
#include "json/write.h"

namespace zelvane::recording {

namespace {

// The order is that of the struct's members and of the array form; reading relies on it, as
// `fields[i]` is filled from `kMembers[i]`.
constexpr std::array<std::string_view, 3> kMembers = {"kind", "function", "input"};

std::string member_string(const json::Value& value) {
  if (!value.is_string()) bail("invalid type: {}, expected a string", json::describe(value));
  return value.as_string();
}

}  // namespace

json::Value dropped_case_to_value(const DroppedCase& dropped) {
  return json::Object{
      {"kind", dropped.kind}, {"function", dropped.function}, {"input", dropped.input}};
}

DroppedCase dropped_case_from_value(const json::Value& value) {
  std::array<std::string, 3> fields;
  if (value.is_array()) {
    const json::Array& items = value.as_array();
    // Length is checked before any element is read, so a wrong length is reported ahead of a wrong
    // type.
    if (items.size() < kMembers.size())
      bail("invalid length {}, expected struct DroppedCase with 3 elements", items.size());
    if (items.size() > kMembers.size())
      bail("invalid length {}, expected fewer elements in array", items.size());
    for (size_t i = 0; i < kMembers.size(); ++i)
      fields[i] = member_string(items[i]);
  } else if (value.is_object()) {
    for (size_t i = 0; i < kMembers.size(); ++i) {
      const json::Value* member = value.find(kMembers[i]);
      // Members are visited in `kMembers` order, so an empty object reports `kind` as missing.
      if (member == nullptr) bail("missing field `{}`", kMembers[i]);
      fields[i] = member_string(*member);
    }
  } else {
    bail("invalid type: {}, expected struct DroppedCase", json::describe(value));
  }
  return DroppedCase{std::move(fields[0]), std::move(fields[1]), std::move(fields[2])};
}

DroppedCase dropped_case_for_input(std::string_view reason, const json::Value& input) {
  std::string function = "?";
  // A `fn` that is present but not a string falls through to `class`.
  if (const json::Value* fn = input.find("fn"); fn != nullptr && fn->is_string()) {
    function = fn->as_string();
  } else if (const json::Value* cls = input.find("class"); cls != nullptr && cls->is_string()) {
    function = cls->as_string();
  }
  return DroppedCase{std::string(reason), std::move(function), fnv1a64_hex(json::to_string(input))};
}

}  // namespace zelvane::recording
