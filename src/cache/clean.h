// Emptying the shared cargo target folder for the `clean` command, and the sizes it reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "json/value.h"

namespace zelvane::cache {

/// What a clean found and did.
struct CleanReport {
  std::filesystem::path dir;                // the shared target location
  uint64_t bytes = 0;                       // its size before anything was removed
  bool removed = false;                     // its contents were removed
  bool from_env = false;                    // `CARGO_TARGET_DIR` is set and not empty
  bool exists = false;                      // the folder existed
  std::vector<std::filesystem::path> kept;  // entries left because cargo did not write them
};

/// The report as JSON: `dir`, `bytes`, `removed`, `from_env`, `exists`, in this order. Throws
/// "path contains invalid UTF-8 characters" for a folder name that JSON cannot hold.
json::Value to_json(const CleanReport& report);

/// The bytes of the files below `path`, links counted by their own length and never followed;
/// 0 for what cannot be read. Never fails.
uint64_t dir_size(const std::filesystem::path& path);

/// A byte count as people read it: "1023 B", "1.5 KB", "1.0 MB", up to GB ("5120.0 GB").
std::string human_size(uint64_t bytes);

/// Empties the shared target folder of what cargo wrote there (its tag and state files, its
/// profile and platform folders, the documentation) under the owners lock, keeping
/// `owners.json`, `owners.lock` and every entry cargo did not write, which it lists in `kept`.
/// Refuses, dry run or not and whatever the flags, the root folder, the home folder and those
/// above it, a folder holding a repository, and one with entries of its own but no CACHEDIR.TAG
/// of cargo's, before anything is measured. Removes nothing with `dry_run`, when the folder does
/// not exist, or when it comes from `CARGO_TARGET_DIR` and `force` is not given. A folder that is a
/// symbolic link is refused, dry run or not, before anything is measured: "{} is a symbolic link to
/// {}; clean empties only a real folder, so nothing was removed". Throws "opening {}" for the lock
/// file, the operating system's error of listing the folder, and "removing {}" for an entry.
CleanReport clean_shared_target(bool dry_run, bool force);

}  // namespace zelvane::cache
