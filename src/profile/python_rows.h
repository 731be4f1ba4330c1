// Profile rows as Python's cProfile (through the embedded pstats_json.py) and the Ruby tracer
// write them, folded into the function table: times, calls and callers of the repository's own
// functions, the child-process time each of them started or waited on, the time each spent in
// calls that only wait, and whether it hands work to threads or processes.
#pragma once

#include <filesystem>
#include <string_view>

#include "json/value.h"
#include "profile/stats.h"

namespace zelvane::profile {

/// The script that turns a cProfile statistics file into rows, to be written to a file and run as
/// `<python> pstats_json.py <statistics file> <output file>`.
std::string_view pstats_json_script();

/// Folds `rows` (the elements of the rows file) into a table of the functions of the repository
/// at `root` (as `repo_frame_path` tells them), with `unattributed_child_ms` set to the
/// child-process time that no own function started; `total_ms` is left 0 for the caller. Missing
/// or mistyped members read as empty, 0 or false. Never fails.
ProfileData read_profile_rows(const std::filesystem::path& root, const json::Array& rows);

}  // namespace zelvane::profile
