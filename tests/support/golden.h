// Golden files: a test compares a long text with a file under a `testdata/` folder beside it.
// Run the tests with ZELVANE_UPDATE_GOLDEN=1 to rewrite the files from the current output, then
// review the change with `git diff`.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zelvane::testing {

/// The source tree path of `relative` (relative to the repository root).
std::filesystem::path source_path(std::string_view relative);

/// The text of a file under the source tree; fails the test when it cannot be read.
std::string read_source_file(std::string_view relative);

/// Compares `actual` with the golden file `relative` (under the source tree); with
/// ZELVANE_UPDATE_GOLDEN=1 writes `actual` there instead.
void expect_golden(std::string_view relative, std::string_view actual);

}  // namespace zelvane::testing
