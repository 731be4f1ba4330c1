// Quiet file-system probes of the TS/JS readers: a path that cannot be examined counts as absent.
#pragma once

#include <filesystem>

namespace zelvane::ts {

/// Whether `path` is an existing regular file (links followed).
bool file_exists(const std::filesystem::path& path);

/// Whether `path` is an existing folder (links followed).
bool folder_exists(const std::filesystem::path& path);

}  // namespace zelvane::ts
