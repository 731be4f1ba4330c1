// The place where a replayed or diffed result first differs from its recording (`At`), as a
// plain record that the outcomes of several commands hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelvane::model {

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

}  // namespace zelvane::model
