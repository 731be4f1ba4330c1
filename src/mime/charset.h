// Turning the bytes of a mail header or text part into text by the charset label the mail names.
#pragma once

#include <string>
#include <string_view>

namespace zelvane::mime {

/// The bytes decoded by `label` (trimmed, ASCII-lower-cased): the UTF-8 and ASCII labels as
/// strict UTF-8, the ISO-8859-1 labels byte for byte, the Windows-1252 labels by that table, any
/// other label through its WHATWG encoding. Undecodable bytes and unknown labels give
/// "[<label> bytes: <hex>]". Never fails.
std::string decode_charset(std::string_view bytes, std::string_view label);

/// ISO-8859-1: each byte becomes the character of the same number.
std::string latin1_to_string(std::string_view bytes);

/// Windows-1252 as the WHATWG index has it (its five unassigned bytes become C1 controls),
/// appended to `out`.
void decode_windows_1252(std::string_view bytes, std::string& out);

/// Whether `label` names the ISO-2022-JP encoding under the WHATWG label lookup.
bool is_iso_2022_jp_label(std::string_view label);

}  // namespace zelvane::mime
