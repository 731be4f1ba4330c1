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

/// An unsigned decimal integer up to `max`: digits with an optional leading "+", nothing else.
/// A value past `max` is refused with "N is not in 0..=MAX" unless `max` is the largest 64-bit
/// value, which gives "number too large to fit in target type".
Converted<uint64_t> parse_unsigned(std::string_view text, uint64_t max = UINT64_MAX);

/// A 64-bit float: an optional sign, then digits with an optional point and exponent, or
/// "inf", "infinity" or "nan" in any case. Too large a value gives an infinity.
Converted<double> parse_number(std::string_view text);

/// True when `text` is a minus sign followed by a number (so it is a value, not an option).
bool is_negative_number(std::string_view text);

/// `text` made absolute against the current folder: "." and empty components dropped, ".."
/// and links kept. An empty text is refused with "cannot make an empty path absolute".
Converted<std::filesystem::path> make_absolute(std::string_view text);

}  // namespace zelvane::cli
