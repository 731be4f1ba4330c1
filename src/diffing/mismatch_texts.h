// The one-line texts that show where a case differs and what a group of differences is, the
// same in every report, log and agent prompt.
#pragma once

#include <string>

#include "diffing/at.h"
#include "model/diff_outcome.h"

namespace zelvane::diffing {

/// "{channel} {path} ({kind})", the path and its space left out when absent.
std::string at_where_text(const At& at);

/// `at_where_text`, then ", line {}", ", column {}", ", char {}", ", expected {}, got {}" (two
/// types that differ) and ", length {} expected, {} got" for the fields present.
std::string format_position(const At& at);

/// The sentence that places a difference: "at {position}" without a context; with a context and
/// an offset "at {where}{line part}, char {}: expected {:?}, got {:?}"; with a context and no
/// offset "at {where} ({kind}): expected {}, got {}".
std::string format_at_location(const At& at);

/// "{fn}: {channel} {path} ({kind})", the function and the path left out when absent.
std::string format_group_where(const model::Group& group);

}  // namespace zelvane::diffing
