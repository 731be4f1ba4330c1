// The Node diff driver: diff.mjs, written into a crate's work folder, replays the recorded cases
// against the port module and writes the diff summary.
#pragma once

#include <filesystem>
#include <string>

namespace zelvane::harness {

/// The text of diff.mjs: value coding, error naming, output capture, pinned clock and the diff
/// loop, joined with "\n".
std::string node_diff_driver_text();

/// Writes `<work_dir>/diff.mjs` through the atomic writer, creating the folder first. Returns its
/// path. Throws the folder's OS error unchanged, or "writing <path>" over the cause.
std::filesystem::path write_node_diff_driver(const std::filesystem::path& work_dir);

}  // namespace zelvane::harness
