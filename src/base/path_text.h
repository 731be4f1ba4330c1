// Paths as the text that JSON reports and state files hold.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zelvane {

/// The text of `path` for a JSON document. Throws "path contains invalid UTF-8 characters" for a
/// path that is not UTF-8, which JSON text cannot carry.
std::string path_utf8(const std::filesystem::path& path);

/// A path's bytes as text that keeps every path apart and on one line: UTF-8 as it is, except a
/// backslash doubled, a line feed, carriage return and tab as `\n`, `\r` and `\t`, any other
/// control character as `\x01`, and each byte that is not part of UTF-8 as `\xff`. Used for the
/// paths that a report names; unescape_path_text gives the bytes back.
std::string escape_path_text(std::string_view bytes);

/// The bytes that escape_path_text turned into `text`; an escape it never writes is kept as it is.
std::string unescape_path_text(std::string_view text);

}  // namespace zelvane
