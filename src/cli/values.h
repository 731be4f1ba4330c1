// The value kinds of the command line: numbers read the way the rest of the system writes them,
// and paths made absolute without touching the file system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace zelvane::cli {

/// A converted value, or the reason the text was refused.
template <typename T>
using Converted = std::variant<T, std::string>;

/// An unsigned decimal integer up to `max`, read as the rest of the system reads them (digits
/// with an optional leading "+"). A value past `max` is refused with "N is not in 0..=MAX".
Converted<uint64_t> parse_unsigned(std::string_view text, uint64_t max = UINT64_MAX);

/// A 64-bit float, read as the rest of the system reads them ("-0.5", "1e-9", "inf").
Converted<double> parse_number(std::string_view text);

/// True when `text` is a minus sign followed by a number (so it is a value, not an option).
bool is_negative_number(std::string_view text);

/// `text` made absolute against the current folder: "." and empty components dropped, ".."
/// and links kept. An empty text is refused with "cannot make an empty path absolute".
Converted<std::filesystem::path> make_absolute(std::string_view text);

}  // namespace zelvane::cli
