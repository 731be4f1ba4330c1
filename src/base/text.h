// Unicode-aware text routines with the meanings Rust's `char` and `str` give them: character
// classes, case mapping, trimming, counting and padding by character, and debug quoting.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane {

/// True for a character with the Unicode Alphabetic property.
bool is_alphabetic(char32_t c);
/// True for a character of general category Nd, Nl or No.
bool is_numeric(char32_t c);
/// True for a character that is alphabetic or numeric.
bool is_alphanumeric(char32_t c);
/// True for a character with the Unicode White_Space property.
bool is_whitespace(char32_t c);
/// True for a character with the Unicode Uppercase property.
bool is_uppercase(char32_t c);
/// True when the text's first character is upper case; false for the empty text.
bool starts_with_uppercase(std::string_view text);

/// The text upper-cased with the full, locale-free Unicode mapping ("ß" gives "SS").
/// Ill-formed UTF-8 is read as U+FFFD.
std::string to_upper(std::string_view text);
/// The text lower-cased with the full, locale-free Unicode mapping, a final capital sigma
/// becoming "ς". Ill-formed UTF-8 is read as U+FFFD.
std::string to_lower(std::string_view text);

/// The text without Unicode white space at either end.
std::string_view trim(std::string_view text);
/// The text without Unicode white space at its start.
std::string_view trim_start(std::string_view text);
/// The text without Unicode white space at its end.
std::string_view trim_end(std::string_view text);

/// The text without ASCII white space (space, tab, line feed, vertical tab, form feed, carriage
/// return) at either end, or at its start; Unicode white space beyond ASCII is kept.
std::string_view trim_ascii(std::string_view text);
std::string_view trim_ascii_start(std::string_view text);
/// The text without spaces, tabs, carriage returns and line feeds at either end: a line of a
/// tool's output or a value of a source file, where a form feed or vertical tab is content.
std::string_view trim_line_blanks(std::string_view text);

/// The text without any of the ASCII characters `chars` at either end ("'\"x\"'" trimmed of
/// quotes gives "x").
std::string_view trim_chars(std::string_view text, std::string_view chars);

/// The pieces of the text between occurrences of `separator`, empty ones included (as Rust's
/// `str::split`): "a,,b" gives "a", "", "b"; "" gives one empty piece.
std::vector<std::string_view> split_on(std::string_view text, char separator);

/// The words of the text: its pieces between runs of Unicode white space, none empty.
std::vector<std::string_view> split_whitespace(std::string_view text);

/// The pieces of the text between the occurrences of `separator` that stand outside brackets,
/// each trimmed of white space; an empty last piece is left out. `opening` and `closing` hold
/// the brackets that nest: "a, f(b, c), " split at ',' with "(" and ")" gives "a", "f(b, c)".
std::vector<std::string> split_outside_brackets(std::string_view text, char separator,
                                                std::string_view opening, std::string_view closing);

/// The items one after another with `separator` between each two, empty items included
/// ("a, , b"); the empty text for no items.
std::string join(std::span<const std::string> items, std::string_view separator);
std::string join(std::span<const std::string_view> items, std::string_view separator);

/// The number of characters (Unicode scalar values) in the text; each ill-formed UTF-8
/// subsequence counts as one, as it would once replaced by U+FFFD.
size_t char_count(std::string_view text);

/// The text followed by spaces up to `width` characters, as `{:<width}` formats it.
std::string pad_right(std::string_view text, size_t width);
/// The text preceded by spaces up to `width` characters, as `{:>width}` formats it.
std::string pad_left(std::string_view text, size_t width);

/// The text quoted and escaped as Rust's `{:?}` shows a string: `\"`, `\\`, `\n`, `\r`, `\t`
/// and `\0`; other control, format, separator, private-use and unassigned characters and every
/// grapheme extender as `\u{hex}`; everything else as itself. Ill-formed UTF-8 shows as U+FFFD.
std::string debug_quote(std::string_view text);
/// `text` as a Rust string literal that reproduces it exactly: the form `debug_quote` writes.
std::string rust_string_literal(std::string_view text);

/// The text with every occurrence of `from` replaced by `to`, left to right, the replacements
/// never searched again ("aaa" with "a" for "aa" gives "aaaaaa"). An empty `from` changes nothing.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

/// The text with "&", "<", ">" and "\"" written as XML character entities, for an attribute value
/// or element content.
std::string xml_escape(std::string_view text);

/// "1 <noun>" for a count of one, "<count> <noun>s" otherwise ("0 cases", "3 rules").
std::string plural(size_t count, std::string_view noun);
/// The same phrase as `plural`, under the name other parts of the program use.
std::string count_noun(size_t count, std::string_view noun);

}  // namespace zelvane
