// Whole-file reads and plain writes of the recording's files, failing with the operating
// system's error and no added context, so that each caller words its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvane::recording {

/// The bytes of the file at `path`. Throws the operating system's error.
std::string read_file_bytes(const std::filesystem::path& path);

/// The bytes of the file at `path`, or nothing when it cannot be read.
std::optional<std::string> try_read_file(const std::filesystem::path& path);

/// Creates or truncates the file at `path` and writes `bytes` to it. Throws the operating
/// system's error.
void write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

/// Creates the file at `path`, which must not exist (a link there is refused, not followed),
/// writes `bytes` to it and syncs it to disk. Throws the operating system's error.
void write_new_file_bytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zelvane::recording
