// The Node diff driver: diff.mjs, written into a crate's work folder, replays the recorded cases
// against the port module and writes the diff summary; the diff of a TS/JS unit runs it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "harness/common/protocol.h"
#include "harness/diff_driver.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// The text of diff.mjs: value coding, error naming, output capture, pinned clock and the diff
/// loop, joined with "\n".
std::string node_diff_driver_text();

/// The file beside diff.mjs that holds the native module it maps the harness's shared progress
/// files with; without it (or where it does not load) the driver reports with a write per case.
inline constexpr std::string_view kNodeSharedMapFile = "shared-map.node";

/// Writes `<work_dir>/diff.mjs` and `<work_dir>/shared-map.node` through the atomic writer
/// (each only when it does not hold its bytes already), creating the folder first. Returns the
/// path of diff.mjs. Throws the folder's OS error unchanged, or "writing <path>" over the cause.
std::filesystem::path write_node_diff_driver(const std::filesystem::path& work_dir);

/// Replays `<crate>/cases.jsonl` through diff.mjs against the crate's `index.cjs`, or against the
/// request's `--module` in its place, and returns the summary. Throws "no cases.jsonl in {} (run
/// `zelvane record` first)", a missing built library and the errors of the run.
DriverSummary node_diff(const DiffRequest& request, const std::filesystem::path& crate_dir,
                        const model::Manifest& manifest);

}  // namespace zelvane::harness
