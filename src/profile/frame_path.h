// Which frames of a profile are the workload's own code: a profiler's file name turned into
// the name of a source file of the repository (or of own code outside it), or nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvane::profile {

/// The file of a frame as own code: repository-relative with "/" separators, or an absolute
/// file outside the root unchanged; nothing for built-ins, generated code, module schemes,
/// installed packages, module caches and standard libraries. Never fails.
std::optional<std::string> repo_frame_path(const std::filesystem::path& root,
                                           std::string_view file);

}  // namespace zelvane::profile
