// Where a failing case first differs from its recording: the `At` record with its text offset
// and context window, and its JSON form in both directions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/value.h"

namespace zelvane::diffing {

/// How far into the expected text the first differing character lies.
struct Offset {
  /// Characters before it (its index counted from 0).
  std::uint64_t char_ = 0;  // `char`
  /// UTF-8 bytes before it.
  std::uint64_t byte = 0;

  bool operator==(const Offset&) const = default;
};

/// The two sides around a difference.
struct Context {
  std::string expected;
  std::string actual;

  bool operator==(const Context&) const = default;
};

/// The place where two results first part. `line`, `column` and `offset` belong to text
/// differences; lengths count characters of a text, elements of an array or steps of a class
/// case.
struct At {
  /// "return", "throw", "return vs throw", "arguments after the call", "stdout", "call 2", ...
  std::string channel;
  /// JSON path of the differing value inside the channel's value, from "$".
  std::optional<std::string> path;
  /// "value", "type", "length", "missing key", "extra key", "no response", ...
  std::string kind;
  std::optional<std::uint64_t> line;
  std::optional<std::uint64_t> column;
  std::optional<Offset> offset;
  std::optional<std::string> expected_type;
  std::optional<std::string> actual_type;
  std::optional<std::uint64_t> expected_len;
  std::optional<std::uint64_t> actual_len;
  std::optional<Context> context;

  bool operator==(const At&) const = default;
};

/// {"char", "byte"}.
json::Value offset_to_value(const Offset& offset);
/// {"expected", "actual"}.
json::Value context_to_value(const Context& context);
/// The members of `at` that are present, in declaration order.
json::Value at_to_value(const At& at);

/// Reads an Offset from an object (members by name, others ignored) or an array of exactly its
/// two values. Throws Error "missing field `byte`", "invalid length 1, expected struct Offset
/// with 2 elements", "invalid length 3, expected fewer elements in array", "invalid type: ...,
/// expected struct Offset", or the type error of a member ("invalid value: integer `-1`,
/// expected u64").
Offset offset_from_value(const json::Value& value);
/// Reads a Context the same way ("struct Context").
Context context_from_value(const json::Value& value);
/// Reads an At from an object or from an array of up to 11 values in declaration order, of
/// which `channel` (0) and `kind` (2) are required; optional members may be missing or null.
/// Throws Error "missing field `kind`", "invalid length 2, expected struct At with 11
/// elements", "invalid length 12, expected fewer elements in array", "invalid type: ...,
/// expected struct At", or a member's type error.
At at_from_value(const json::Value& value);

}  // namespace zelvane::diffing
