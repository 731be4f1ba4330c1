// UTF-8 checks and the lossy conversion used wherever bytes of unknown encoding are shown as text.
#pragma once

#include <string>
#include <string_view>

namespace zelvane {

/// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

/// Length (1 to 4) of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when `bytes`
/// is empty or starts with an ill-formed sequence.
size_t utf8_sequence_length(std::string_view bytes);

/// Returns `bytes` as UTF-8 text, each maximal ill-formed subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace zelvane
