// `zelvane obligations --check`: the standing printed as text or JSON, exit 1 while anything
// blocks `app lift`.
#pragma once

#include <filesystem>

namespace zelvane::obligations::standing {

/// Prints the standing of the repository at `repo` (pretty JSON with `json`, else the text) and
/// returns 1 when one of the four blocking lists is not empty, else 0. Throws what gathering the
/// inputs throws.
int check_command(const std::filesystem::path& repo, bool json);

}  // namespace zelvane::obligations::standing
