// Reading a record (a struct of named members) from a JSON value with the rules and messages of
// the Rust JSON library's derived readers: members by name in any order or as an array of the
// members' values in declaration order.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "json/value.h"

namespace zelvane::json {

/// One member of a record as the reader knows it.
struct RecordField {
  std::string_view name;
  /// A required member must be given; the others read as their default when missing.
  bool required = false;
};

/// Reads the record `name` ("struct At") with the members `fields` from `value`, calling
/// `member(i, v)` for each member value given, in the order the value holds them; null values
/// are passed on too. An object's members of other names are ignored; an array gives the
/// members in declaration order and may stop before a member that is not required. Throws
/// Error "missing field `{}`" for the first required member an object lacks, "invalid length
/// {i}, expected {name} with {n} elements" when an array stops before required member i,
/// "invalid length {n}, expected fewer elements in array" for an array longer than the record,
/// and "invalid type: {what}, expected {name}" for any other value. Errors that `member` throws
/// pass through unchanged.
void read_record(const Value& value, std::string_view name, std::span<const RecordField> fields,
                 const std::function<void(std::size_t, const Value&)>& member);

/// One member of a record with the code that reads its value: the name and its reader in one
/// row.
template <typename Record>
struct MemberRow {
  std::string_view name;
  void (*read)(const Value& value, Record& record) = nullptr;
  /// As in `RecordField`.
  bool required = false;
};

/// Reads the record `name` from `value` into `record` through the rows' readers, with the rules
/// and messages of `read_record`.
template <typename Record, std::size_t N>
void read_members(const Value& value, std::string_view name,
                  const std::array<MemberRow<Record>, N>& rows, Record& record) {
  std::array<RecordField, N> fields;
  for (std::size_t i = 0; i < N; ++i)
    fields[i] = {rows[i].name, rows[i].required};
  read_record(value, name, fields,
              [&](std::size_t i, const Value& member) { rows[i].read(member, record); });
}

}  // namespace zelvane::json
