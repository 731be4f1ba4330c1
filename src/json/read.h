// Reading JSON text into values: what the Rust JSON library accepts, refused with its messages
// and positions ("expected value at line 1 column 1").
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace zelvane::json {

/// Containers may nest this deep, less one: the opening bracket that would reach this depth
/// fails with "recursion limit exceeded".
inline constexpr int kMaxDepth = 128;

/// What happens to a key that an object repeats.
enum class DuplicateKeys {
  /// The last value wins, in the place of the first (as the Rust JSON library's maps read).
  LastWins,
  /// The text is refused: "duplicate field `<key>` at line L column C", placed right after
  /// the repeated key as the Rust JSON library places it for a record.
  Refuse,
};

struct ParseOptions {
  DuplicateKeys duplicate_keys = DuplicateKeys::LastWins;
};

/// Reads the one JSON value that `text` holds, white space around it allowed. Integers that
/// fit are UInt (non-negative) or Int (negative), other numbers Float (`-0` is the float -0.0);
/// floats are correctly rounded. Throws Error with the Rust JSON library's message and
/// position, e.g. "trailing characters at line 1 column 5", "EOF while parsing an object at
/// line 3 column 0", "invalid unicode code point at line 1 column 9" (a string holding bytes
/// that are not UTF-8), "number out of range", "recursion limit exceeded".
Value parse(std::string_view text, const ParseOptions& options = {});

/// One value of a JSON Lines text and its line number, counted from 1.
struct Line {
  std::size_t number = 0;
  Value value;
};

/// Reads each line of `text` that holds more than white space as one JSON value. Throws the
/// first line's parse Error with "line N" as its outer context (positions inside it count
/// that line as line 1).
std::vector<Line> parse_lines(std::string_view text, const ParseOptions& options = {});

}  // namespace zelvane::json
