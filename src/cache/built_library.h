// Bringing a crate's built library files from the shared target folder back into the crate's own
// `target/release`, where the rest of the program looks for them.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cache/shared_target.h"

namespace zelvane::cache {

/// Copies `source` over `destination` through a temporary file beside it (the destination's
/// extension replaced by "tmp-<pid>"), dated the later of `stamp` and the modification time of
/// `<crate_dir>/Cargo.lock`, then renamed into place. Throws "copying {}" with the source or
/// "installing {}" with the destination; a failed rename leaves no temporary file behind.
void install_built_library(const std::filesystem::path& source,
                           const std::filesystem::path& destination,
                           const std::filesystem::path& crate_dir,
                           std::chrono::system_clock::time_point stamp);

/// The file names a library of the given crate kinds builds into, in the order they are looked
/// for; every platform's names when the kinds are unknown.
std::vector<std::string> library_file_names(const std::optional<std::vector<std::string>>& kinds,
                                            std::string_view library);

/// `<crate_dir>/target/release`. After a build in the shared folder, first copies the crate's
/// library files found in `build_release` (the `release` folder of `target`) there with
/// install_built_library. `library` is the library name as file names spell it. Throws the
/// operating system's error when the folder cannot be created, and the first failed install.
std::filesystem::path crate_release_dir(const SharedTarget& target,
                                        const std::filesystem::path& crate_dir,
                                        std::string_view library,
                                        const std::filesystem::path& build_release,
                                        std::chrono::system_clock::time_point build_start);

}  // namespace zelvane::cache
