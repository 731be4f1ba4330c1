// The crate source fingerprint: a short digest of a unit crate's sources, manifests and
// recorded cases, kept beside results to tell whether the crate changed since.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace zelvane::cache {

/// 16 lower-case hexadecimal digits (the first 8 bytes of a SHA-256 digest) over the files under
/// `<crate_dir>/src` (names beginning with `.` left out) and `Cargo.toml`, `cases.jsonl`,
/// `known-diffs.jsonl` and `zelvane.json`: each file's path relative to the crate, a zero byte,
/// its bytes, a zero byte. What cannot be read counts as empty; never fails.
std::string crate_source_fingerprint(const std::filesystem::path& crate_dir);

/// Appends the file paths of the tree under `folder` to `list`, depth first in name order. A
/// linked folder is followed only while its target lies inside `boundary` (the canonical crate
/// folder), and once: a linked, repeated or unreachable folder is also listed as a path of its
/// own, after its contents. Links to files are left out. Answers false when `folder` cannot be
/// made canonical, lies outside `boundary` or is in `visited` already; true otherwise.
bool hash_crate_tree(const std::filesystem::path& folder, const std::filesystem::path& boundary,
                     std::set<std::filesystem::path>& visited,
                     std::vector<std::filesystem::path>& list);

}  // namespace zelvane::cache
