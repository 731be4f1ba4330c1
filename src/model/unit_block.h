// The text of the marked block that `enable` writes into an original source file, and of the
// inline spans it writes into declarations: their markers, finding a unit's block, and the text
// without the block and the spans, as `disable` leaves it. Switching writes and removes them;
// the recording reads a source as it was before the unit was switched on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelvane::model {

inline constexpr std::string_view kBeginMarker = ">>> zelvane:";
inline constexpr std::string_view kEndMarker = "<<< zelvane:";
/// Put at the end of a begin line when `enable` added a final newline to the file.
inline constexpr std::string_view kNewlineMark = " (newline added)";

/// Where a unit's block lies in a text: from the first byte of its begin line to just past the
/// newline of its end line (or the text's end).
struct BlockSpan {
  size_t start = 0;
  size_t end = 0;
  bool newline_added = false;
};

/// The first complete block of `crate_name` in `text`, or nothing.
std::optional<BlockSpan> locate_unit_block(std::string_view text, std::string_view crate_name);

/// `text` put where `enable` writes into a declaration of the source, marked for removal with the
/// unit's block: `/*>zelvane:<crate>*/text/*<zelvane:<crate>*/`.
std::string inline_span(std::string_view crate_name, std::string_view text);

/// `text` without the spans `inline_span` marks for `crate_name`.
std::string remove_inline_spans(std::string_view text, std::string_view crate_name);

/// `text` without the first block of `crate_name` and the unit's inline spans, giving back the
/// newline `enable` added; nothing when the text holds no complete block of the unit.
std::optional<std::string> remove_unit_block(std::string_view text, std::string_view crate_name);

}  // namespace zelvane::model
