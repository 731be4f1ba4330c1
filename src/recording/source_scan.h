// One lexical pass over a port's Rust source: the code with comments removed and literals masked,
// the literals themselves, and the lines that carry the escape-hatch comments.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::recording {

/// A literal of the source: the 1-based line it starts on and its text (a string's decoded
/// value, or a number's normalized text: an optional "-" and its digits).
struct SourceLiteral {
  std::uint32_t line = 0;
  std::string text;

  bool operator==(const SourceLiteral&) const = default;
};

/// One Rust source file read for the source checks. A marker has a reason when the comment text
/// after it holds at least three letters or digits.
struct ScannedSource {
  /// Comments removed, string literals written `""`, character literals `' '`; as many lines
  /// as the input, each at the same number.
  std::string code;
  std::vector<SourceLiteral> strings;
  std::vector<SourceLiteral> numbers;
  std::set<std::uint32_t> recorded_literal_lines;
  std::set<std::uint32_t> unreasoned_recorded_literal_lines;
  std::set<std::uint32_t> infallible_lines;
  std::set<std::uint32_t> unreasoned_infallible_lines;
};

/// Scans `text`; with `skip_test_items` the `#[test]` and `#[cfg(test)]` items are blanked in
/// `code` and their literals and markers left out. Never fails, whatever the text.
ScannedSource scan_port_markers(std::string_view text, bool skip_test_items);

}  // namespace zelvane::recording
