// From an import as written to the repository files it may load, and the squeezing of source
// snippets before they go into details and messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelvane::obligations {

/// The candidate files of the Python module `module` (leading dots for a relative import)
/// imported by `importer`, for the source roots `roots` ("" for the root); no repeats.
std::vector<std::string> python_module_file_candidates(std::string_view importer,
                                                       std::string_view module,
                                                       const std::vector<std::string>& roots);

/// The words of `text` (split at Unicode white space) joined by one space.
std::string squeeze_whitespace(std::string_view text);

}  // namespace zelvane::obligations
