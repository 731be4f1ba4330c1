// Matching a text against an expected text in which "[..]" stands for any run of characters,
// as recorded outputs and recorded values mark the parts that change from run to run.
#pragma once

#include <string_view>

namespace zelvane {

/// The wildcard that stands for any characters, line breaks included.
inline constexpr std::string_view kWildcard = "[..]";

/// True when `actual` matches `expected`: without "[..]" the two are equal byte for byte; with
/// it, `actual` begins with the piece before the first wildcard, ends with the piece after the
/// last (the two not overlapping), and holds the pieces between in order, each at its leftmost
/// place after the previous one.
bool wildcard_match(std::string_view expected, std::string_view actual);

}  // namespace zelvane
