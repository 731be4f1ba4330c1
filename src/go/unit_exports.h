// What one source file of the repository exports, by name, and finding the file of a function
// the user named.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "go/outcome.h"
#include "model/language.h"

namespace zelvane::go {

/// The names of a file's exported functions and classes, each in source order.
struct UnitExportNames {
  std::vector<std::string> functions;
  std::vector<std::string> classes;
  /// The line of each function in `functions`.
  std::vector<std::uint32_t> lines;
};

/// The exports of `file` (relative to `root`) with its `text`. Throws the parser's errors.
UnitExportNames list_file_exports(const std::filesystem::path& root, Language language,
                                  const std::string& file, std::string_view text);

}  // namespace zelvane::go
