/*
 * Walks a JSON array by position, or an object by key, and hands each known member's value to a
 * callback, so the callback may already have run for some members when a length or missing-field
 * error is thrown.
 */
#include "json/record.h"

#include <vector>

#include "base/error.h"

namespace zelvane::json {

void read_record(const Value& value, std::string_view name, std::span<const RecordField> fields,
                 const std::function<void(std::size_t, const Value&)>& member) {
  if (value.is_array()) {
    const Array& items = value.as_array();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i < items.size()) {
        member(i, items[i]);
      } else if (fields[i].required) {
        bail("invalid length {}, expected {} with {} elements", i, name, fields.size());
      }
    }
    if (items.size() > fields.size())
      bail("invalid length {}, expected fewer elements in array", items.size());
    return;
  }
  if (!value.is_object()) bail("invalid type: {}, expected {}", describe(value), name);
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, item] : value.as_object()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != key) continue;
      seen[i] = true;
      member(i, item);
      break;
    }
  }
  // Checked in declaration order after the whole object was read, so with several members missing
  // the one reported depends on `fields`, not on the order of the text.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) bail("missing field `{}`", fields[i].name);
  }
}

}  // namespace zelvane::json
