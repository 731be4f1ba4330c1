// The shared cargo target folder: one per user, so that the crates every unit pulls in are built
// once, with an owners file saying which crate folder owns each package name built there.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_lock.h"

namespace zelvane::cache {

/// The folder a crate's cargo build goes into.
struct SharedTarget {
  std::filesystem::path path;  // the shared folder, or the crate's own `<crate>/target`
  bool shared = false;         // true when `path` is the shared folder
};

/// `CARGO_TARGET_DIR` when set and not empty (made absolute), else `zelvane/target` in the first
/// of `LOCALAPPDATA`, `HOME`, `USERPROFILE` that is set, else in the temporary folder. Computed
/// afresh on each call; never fails.
std::filesystem::path shared_target_location();

/// Decides whether the crate in `crate_dir` builds in the shared folder `target`: it does when
/// each of its package names is free or already its own there, and it then takes them in
/// `<target>/owners.json` (entries of crates that no longer declare their names are dropped on
/// the way). A crate without a readable package name, or with a path dependency inside itself,
/// builds in its own `target` folder. Throws "cannot make an empty path absolute", "creating {}"
/// for the shared folder, "opening {}" for the lock file, and the operating system's errors of
/// reading and writing the owners file.
SharedTarget shared_target_dir(const std::filesystem::path& target,
                               const std::filesystem::path& crate_dir);

/// shared_target_dir with the shared target location.
SharedTarget shared_target_for(const std::filesystem::path& crate_dir);

/// Waits for the exclusive lock of `<target>/owners.lock`; closing the handle releases it.
/// Throws "opening {}" with the lock file's path, or the operating system's error of locking.
FileLock lock_shared_target(const std::filesystem::path& target);

/// Removes cargo's recorded build state for `package` from every profile folder of `target`, so
/// that cargo rebuilds it. Only plain package names (letters, digits, `-`, `_`) are acted on.
/// Failures are ignored.
void forget_package_fingerprints(const std::filesystem::path& target, std::string_view package);

}  // namespace zelvane::cache
