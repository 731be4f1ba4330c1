// What keeps a lifted front door from standing alone: dependencies that embed an interpreter,
// code that starts processes (above all the original), calls still made into the generated
// `original` module, and paths into the original's repository. Also the file listing and the
// comment scrubber the lift's other checks share.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::front_door {

/// What the scan knows of the original.
struct OriginalFootprint {
  /// Words of the original's command line that name an entry of the repository, as written.
  std::vector<std::string> entry_points;
  /// The lower-cased file stem of every word of that command line that is not an option.
  std::vector<std::string> programs;
  /// The canonical repository root as text.
  std::string repo;
};

/// The findings of the scan, each message complete with its location, in the order found.
struct LiftFindings {
  std::vector<std::string> blockers;
  std::vector<std::string> notes;
};

/// The footprint of the original whose recorded command line is `words`, run in `root` (the
/// canonical repository root).
OriginalFootprint original_footprint(const std::filesystem::path& root,
                                     const std::vector<std::string>& words);

/// The lower-cased file stem of `text` read as a path; nothing for "." or ".." or a name
/// without a stem.
std::optional<std::string> program_stem(std::string_view text);

/// Scans the manifests and Rust sources of `crates`, in order. Never fails: what cannot be read
/// is skipped.
LiftFindings check_lift_blockers(const OriginalFootprint& footprint,
                                 const std::vector<std::filesystem::path>& crates);

/// Every regular file under `folder`, recursively, sorted by path; links are skipped, and so are
/// `target` and `.git` directly in `folder`. What cannot be listed is skipped silently.
std::vector<std::filesystem::path> list_crate_files(const std::filesystem::path& folder);

/// Rust text without its comments and, unless `keep_strings`, without the contents of its
/// string literals; every line break is kept, so line N stays line N.
std::string scrub_rust_source(std::string_view text, bool keep_strings);

}  // namespace zelvane::front_door
