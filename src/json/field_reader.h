// Reading the whole-app records straight from JSON text into their fields, one pass and no
// document tree, with the Rust JSON library's rules and messages for derived records: members
// by name in any order or as an array in table order, refused repeats, skipped unknown keys,
// and maps of texts kept in byte order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace zelvane::app_record {

/// One key of a record's table.
struct FieldSpec {
  std::string_view name;
  /// Required in the object form and, in the array form, must have an element.
  bool required = false;
  /// Not required in the object form, but must have an element (null allowed) in the array form.
  bool array_element = false;
};

/// How a record treats a key its table does not name.
enum class UnknownKeys { Skip, Refuse };

/// A reader over JSON text held in memory. Every failure throws Error "<message> at line L
/// column C", counted as the Rust JSON library counts it.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text);

  /// Reads one record named `name` ("struct Config") with the keys `fields`: from an object,
  /// calling `field(i)` with the reader before the value of each key given; from an array,
  /// calling it for each element in table order. Fails with "duplicate field `k`", "missing
  /// field `k`", "unknown field `k`, expected one of ..." (when refusing), "invalid length n,
  /// expected <name> with N elements", "trailing characters" and "invalid type: <found>,
  /// expected <name>".
  void record(std::string_view name, std::span<const FieldSpec> fields, UnknownKeys unknown,
              const std::function<void(std::size_t)>& field);

  /// True, having read it, when the next value is null; false, reading nothing, otherwise.
  bool null();
  std::string text();
  bool boolean();
  /// An unsigned integer of `bits` bits (16 or 64): "invalid value: integer `-1`, expected u64"
  /// for a negative or too large one, a type error for anything else.
  std::uint64_t count(int bits = 64);
  /// Any number, an integer converted to the nearest double.
  double number();
  std::vector<std::string> text_list();
  std::map<std::string, std::string> text_map();
  std::map<std::string, std::vector<std::string>> text_list_map();
  /// A map whose values `value(key)` reads; a repeated key keeps the value that comes last.
  void map(const std::function<void(std::string)>& value);
  /// A list whose elements `element()` reads.
  void list(const std::function<void()>& element);
  /// Any JSON value, whole, for the records that are read from a value (`At`, `Group`); it may
  /// nest as deep as the JSON reader allows.
  json::Value value();

  /// After the top-level value: only white space may follow ("trailing characters").
  void finish();

 private:
  int skip_whitespace();
  [[noreturn]] void fail(std::string_view message) const;
  [[noreturn]] void fail_after_peek(std::string_view message) const;
  [[noreturn]] void fail_at(std::size_t index, std::string_view message) const;
  [[noreturn]] void invalid_type(std::string_view expected);
  json::Value scalar();
  std::string key();
  void skip_value();
  void enter();
  void leave() { ++remaining_depth_; }
  bool next_element(bool first);
  bool next_key(bool first);
  void colon();

  std::string_view text_;
  std::size_t pos_ = 0;
  int remaining_depth_;
};

/// Reads the whole `text` as one value through `read`, then checks that nothing but white space
/// follows.
template <typename Read>
auto read_whole(std::string_view text, Read&& read) {
  FieldReader reader(text);
  auto value = read(reader);
  reader.finish();
  return value;
}

/// One key of a record with the code that reads its value: the name and its reader in one row.
template <typename Record>
struct FieldRow {
  std::string_view name;
  void (*read)(FieldReader& reader, Record& record) = nullptr;
  /// As in `FieldSpec`.
  bool required = false;
  bool array_element = false;
};

/// Reads one record named `name` into `record` through the rows' readers, with the rules and
/// messages of `FieldReader::record`.
template <typename Record, std::size_t N>
void read_fields(FieldReader& reader, std::string_view name,
                 const std::array<FieldRow<Record>, N>& rows, UnknownKeys unknown, Record& record) {
  std::array<FieldSpec, N> specs;
  for (std::size_t i = 0; i < N; ++i)
    specs[i] = {rows[i].name, rows[i].required, rows[i].array_element};
  reader.record(name, specs, unknown, [&](std::size_t i) { rows[i].read(reader, record); });
}

}  // namespace zelvane::app_record
