// The marked block that `enable` writes into an original source file and `disable` removes:
// its first and last lines, the damaged blocks no command touches, and whether a unit is switched
// on. Finding and removing a block's text is `model/unit_block`'s, which switching shares with
// the recording.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/unit_block.h"

namespace zelvane::switching {

using model::BlockSpan;
using model::inline_span;
using model::kBeginMarker;
using model::kEndMarker;
using model::kNewlineMark;
using model::locate_unit_block;
using model::remove_inline_spans;
using model::remove_unit_block;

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

/// Whether any source file of the unit in `crate_dir` holds the unit's block. Files that cannot be
/// read count as holding none. Throws the error of reading the unit manifest.
bool unit_is_switched_on(const std::filesystem::path& crate_dir);

/// Nothing when `wanted` is false, else `unit_is_switched_on` with its failure under "reading
/// whether the unit is switched on".
std::optional<bool> switch_state_for_report(bool wanted, const std::filesystem::path& crate_dir);

}  // namespace zelvane::switching
