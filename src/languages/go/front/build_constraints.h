// Which files of a Go package folder the binding generator reads: the non-test Go files, and of
// those the ones the Go toolchain would build on this machine (linux/amd64), judged by file name.
#pragma once

#include <filesystem>

namespace zelvane::front_end {

/// Whether `path` is a Go source file that is not a test file.
bool is_go_source(const std::filesystem::path& path);

/// Whether the Go toolchain would build `path` for linux/amd64 by its name's system and
/// architecture suffixes; constraint comments inside the file are not read.
bool is_go_build_file(const std::filesystem::path& path);

}  // namespace zelvane::front_end
