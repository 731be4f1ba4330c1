// The path from one folder to a file written the way an import statement names it: "./lib/x.ts",
// "../ruby/x_native", with "/" separators.
#pragma once

#include <filesystem>
#include <string>

namespace zelvane::paths {

/// The path from `folder` to `target`, both resolved: one ".." per component of `folder` past
/// the components they share (compared byte by byte), then the rest of `target`, joined with
/// "/". "./" goes in front unless the text begins with a ".." component.
/// Never fails.
std::string relative_module_path(const std::filesystem::path& folder,
                                 const std::filesystem::path& target);

}  // namespace zelvane::paths
