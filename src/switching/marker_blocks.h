// The marked block that `enable` writes into an original source file and `disable` removes:
// its first and last lines, finding it, removing it, and whether a unit is switched on.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvane::switching {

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

/// The begin line and the end line of a block, without line breaks. `leader` is the language's
/// comment leader ("#", "//"); both folders are resolved paths.
std::pair<std::string, std::string> block_marker_lines(std::string_view leader,
                                                       std::string_view crate_name,
                                                       const std::filesystem::path& crate_dir,
                                                       const std::filesystem::path& source_folder);

/// Every marked line of `crate_name` in `text` that does not form one complete block: a begin
/// line without its end line, an end line without its begin line, a second block. Each fault
/// is "<line number>: <what>", numbered from 1.
struct BlockScan {
  std::optional<BlockSpan> block;
  std::vector<std::string> faults;
};

/// Reads the marked lines of `crate_name` in `text`: the one complete block, and the faults.
BlockScan scan_unit_blocks(std::string_view text, std::string_view crate_name);

/// Throws when `text` (the content of `path`) holds a damaged or repeated block of
/// `crate_name`, naming each line at fault as "<file>:<line>". Nothing is written then: no
/// command can tell which text a user meant to keep.
void refuse_damaged_blocks(const std::filesystem::path& path, std::string_view text,
                           std::string_view crate_name);

/// `refuse_damaged_blocks` over every readable source file of the unit of `crate_dir`.
void refuse_damaged_unit_blocks(const std::filesystem::path& crate_dir);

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

/// Whether any source file of the unit in `crate_dir` holds the unit's block. Files that cannot be
/// read count as holding none. Throws the error of reading the unit manifest.
bool unit_is_switched_on(const std::filesystem::path& crate_dir);

/// Nothing when `wanted` is false, else `unit_is_switched_on` with its failure under "reading
/// whether the unit is switched on".
std::optional<bool> switch_state_for_report(bool wanted, const std::filesystem::path& crate_dir);

}  // namespace zelvane::switching
