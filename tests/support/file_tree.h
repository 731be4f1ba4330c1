// Building small file trees in a test's scratch folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zelvane::testing {

/// Writes `content` to `path`, creating the missing parent folders.
void write_file(const std::filesystem::path& path, std::string_view content = {});

/// Reads the whole of `path`; fails the test (by throwing) when it cannot.
std::string read_file(const std::filesystem::path& path);

}  // namespace zelvane::testing
