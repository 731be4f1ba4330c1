// JSON text of values, byte for byte as the Rust JSON library writes it: compact, or pretty
// with two-space indent.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"

namespace zelvane::json {

/// How the text is laid out: on one line, or pretty with two spaces per level, `"key": value`,
/// and `[]` and `{}` for empty containers.
enum class Layout { Compact, Pretty };

/// The compact JSON text of `value` (no line break at the end).
std::string to_string(const Value& value);

/// The pretty JSON text of `value` (no line break at the end).
std::string to_pretty_string(const Value& value);

/// Appends the JSON text of `value` to `out`. Floats are written in shortest round-trip form
/// with `.0` on whole numbers (`1.0`, `1e-6`, `1e16`); string bytes that are not UTF-8 are
/// written as U+FFFD. A pretty text is laid out as it reads `depth` levels deep in the text of
/// the containers around it.
void append_json(std::string& out, const Value& value, Layout layout = Layout::Compact,
                 std::size_t depth = 0);

/// Appends the JSON text of a float: shortest round-trip digits with `.0` on whole numbers,
/// plain decimals from 1e-5 up to below 1e16 and `XeY` outside them (`1e16`, `1e-6`, `-0.0`,
/// `1.5e300`); NaN and the infinities as `null`.
void append_float(std::string& out, double x);

/// The JSON string literal of `text`, quotes included: `"` and `\` escaped, the control
/// characters as `\n`, `\r`, `\t`, `\b`, `\f` or `\u00xx`, everything else as UTF-8.
std::string quote(std::string_view text);

/// Appends the JSON string literal of `text` to `out`.
void append_quoted(std::string& out, std::string_view text);

}  // namespace zelvane::json
