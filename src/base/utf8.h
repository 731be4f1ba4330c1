// UTF-8 checks and the lossy conversion used wherever bytes of unknown encoding are shown as text.
#pragma once

#include <string>
#include <string_view>

namespace zelvane {

/// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

/// The length of the longest prefix of `bytes` that is well-formed UTF-8: the offset of the
/// first ill-formed sequence, or the whole size.
size_t valid_utf8_prefix(std::string_view bytes);

/// Returns `bytes` as UTF-8 text, each maximal ill-formed subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace zelvane
