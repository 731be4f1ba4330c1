// Where a channel that does not match first differs from its recording, as the structured
// position the replay keeps with each problem and groups differences by.
#pragma once

#include <string_view>

#include "app_compare/normalizers.h"
#include "diffing/at.h"

namespace zelvane::app_record {

/// The first difference of a channel that `compare_channel_text` found different, with the
/// same flags: kind "binary" with byte lengths; a JSON path for two JSON documents; else
/// "text" (with line, column, offsets and context), "lines missing", "lines added" or
/// "trailing newline". The channel is left empty for the caller.
diffing::At locate_channel_difference(const CompareRules& rules, std::string_view expected,
                                      std::string_view actual, bool binary, bool unordered,
                                      bool wild);

}  // namespace zelvane::app_record
