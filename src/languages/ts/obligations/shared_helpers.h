// Helpers the TS/JS exports reader shares with the other TS/JS obligation readers: lines from
// byte offsets, the name of a property key as the language names the property, the CommonJS
// exports object, whether a use of a tracked object stays inside the file, and the test of a
// TS/JS file extension.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/syntax.h"

namespace zelvane::obligations::ts {

/// The byte offsets at which the lines of a text begin: 0, then the offset after each line
/// feed (a carriage return stays part of its line), each at most 4294967295.
using LineStarts = std::vector<std::uint32_t>;

/// The line starts of `text`.
LineStarts ts_line_starts(std::string_view text);

/// The 1-based line holding the byte at `offset`: the number of line starts at or before it,
/// at most 4294967295; 0 for an empty table.
std::uint32_t line_of_offset(const LineStarts& line_starts, std::uint32_t offset);

/// The name of a property key or export name as the language names the property: an
/// identifier's name, a string's value, a number in the language's number-to-text form (`1.0`
/// gives "1", `1e21` gives "1e+21"), a bigint's value, a regular expression as written, "null",
/// a template's one chunk without substitutions. A bracketed key is judged by the expression
/// inside: a bracketed name has none. Booleans and private names have none.
std::optional<std::string> ts_key_static_name(TSNode key, std::string_view source);

/// The start offset of the expression when it is the CommonJS exports object: the identifier
/// `exports` or the static member `module.exports`; none otherwise.
std::optional<std::uint32_t> is_exports_object(TSNode expression, std::string_view source);

/// Whether the use of a tracked object beginning at `offset` stays within the file, judged by
/// its enclosing nodes `ancestors` (outermost first; its parent last): read as the object of a
/// member, called, tested, stored in a plain name, destructured into names. Passed as an
/// argument, returned, stored in an object or array, exported: false. Parentheses, `await` and
/// the type wrappers are looked through, at most 256 of them. `lenient` also lets a computed
/// member with any key and `x.addCommand(use)` stay.
bool ts_use_stays_local(syntax::Ancestors ancestors, std::uint32_t offset, bool lenient,
                        std::string_view source);

/// The pattern of a TS/JS source path's extension.
inline constexpr std::string_view kTsJsExtension = R"(\.(?:[cm]?[jt]s|[jt]sx)$)";

/// Whether `path` ends in .js, .ts, .cjs, .mjs, .cts, .mts, .jsx or .tsx (`kTsJsExtension`).
bool has_ts_js_extension(std::string_view path);

}  // namespace zelvane::obligations::ts
