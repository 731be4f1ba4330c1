// Paths as the text that JSON reports and state files hold.
#pragma once

#include <filesystem>
#include <string>

namespace zelvane {

/// The text of `path` for a JSON document. Throws "path contains invalid UTF-8 characters" for a
/// path that is not UTF-8, which JSON text cannot carry.
std::string path_utf8(const std::filesystem::path& path);

}  // namespace zelvane
