// Small routines that shape names for generated code and filter characters, each with one rule
// that every caller shares.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvane {

/// The name without `-` and `_`, its first character and each character after a removed one
/// upper-cased with the full mapping ("my-func_name" gives "MyFuncName", "ß" gives "SS"); other
/// characters, digits included, unchanged.
std::string pascal_case(std::string_view name);

/// The longest prefix of `text` made of Unicode letters and digits and `_`.
std::string_view identifier_chars(std::string_view text);

/// The name in a parameter of a C-like declaration: the text after any leading `*` and `&`,
/// cut at the first character that is not a Unicode letter or digit or `_` ("**argv" gives
/// "argv", "&mut x" gives "mut"); empty when nothing is left.
std::string_view name_after_pointer_marks(std::string_view parameter);

/// The first `count` characters of `text` (whole characters, not bytes); all of it when shorter.
std::string_view first_chars(std::string_view text, size_t count);

/// The text without any Unicode white-space character.
std::string strip_whitespace(std::string_view text);

/// The text without its space characters (U+0020 only; tabs and line breaks stay).
std::string char_filter_to_string(std::string_view text);

/// Appends each byte of `bytes` to `out` as two lower-case hexadecimal digits.
void push_hex_lower(std::string_view bytes, std::string& out);

/// The npm package a module specifier names: for a scoped specifier (`@scope/pkg/sub`) up to the
/// second `/`, otherwise up to the first (`lodash/fp` gives `lodash`; `/abs` gives "").
std::string_view npm_package_of_specifier(std::string_view specifier);

}  // namespace zelvane
