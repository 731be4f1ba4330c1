// Finding where a failing case first differs from its recording: the channel of the result, the
// JSON path inside it, and for texts the line, column, offsets and a window of both sides.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diffing/at.h"
#include "json/value.h"

namespace zelvane::diffing {

/// The JSON type name of `value`: "null", "boolean", "number", "string", "array" or "object".
std::string_view json_type_name(const json::Value& value);

/// The path of member `key` below `path`: "{path}.{key}" when the key is not empty, does not
/// begin with an ASCII digit and holds only letters and digits of any script, "$" and "_";
/// otherwise "{path}[{key as a JSON string}]".
std::string child_path(std::string_view path, std::string_view key);

/// The window of `text` around character `index`: up to 16 characters before it (after "…"
/// when more precede), the character at the index between "⟨" and "⟩" (nothing when the text
/// ends there), and up to 16 characters after it (then "…" when more follow).
std::string context_snippet(std::string_view text, std::size_t index);

/// An At with an empty channel, kind `kind` and nothing else.
At at_with_kind(std::string_view kind);

/// The first differing character of two texts, measured in `expected`: line, column, offset,
/// both lengths in characters and both windows; the channel is empty, the kind `kind`, no path
/// and no types.
At locate_text_difference(std::string_view kind, std::string_view expected,
                          std::string_view actual);

/// The first difference between two values standing at `path`, with an empty channel; none
/// when they agree (a string holding "[..]" agrees with a string it matches as a wildcard).
std::optional<At> locate_value_difference(const json::Value& expected, const json::Value& actual,
                                          std::string_view path);

/// `locate_value_difference` from "$"; when it finds nothing, kind "value" at path "$".
At value_difference_from_root(const json::Value& expected, const json::Value& actual);

/// Where the actual result of a case first differs from the expected one: for a class case
/// (two arrays of results) the first differing call, else the returned value, the error, the
/// arguments after the call, the printed output, in the order the diff explains them. Always
/// gives an At.
At first_mismatch(const json::Value& expected, const json::Value& actual);

/// Gives every mismatch object that has no "at" the `first_mismatch` of its "expected" and
/// "actual" (missing keys read as null) as its last key. Other entries stay as they are.
void case_mismatch_at(std::vector<json::Value>& mismatches);

}  // namespace zelvane::diffing
