// Profiling a TypeScript/JavaScript workload: every Node process it starts writes a V8 CPU
// profile into one folder, and the profiles fold into one function table.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "json/value.h"
#include "profile/stats.h"

namespace zelvane::profile {

/// Folds one parsed `.cpuprofile` document into `data`: own functions' self and total time and
/// callers, child-process time of `node:child_process` frames, and the profile's duration in
/// `total_ms`. A document without a `nodes` array adds nothing.
void fold_node_profile(const std::filesystem::path& root, const json::Value& profile,
                       ProfileData& data);

/// The `NODE_OPTIONS` value that makes every Node process write its CPU profile into `folder`,
/// after `previous` (the inherited value, or "").
std::string node_profile_options(const std::string& previous, const std::filesystem::path& folder);

/// Runs `workload` (program first) in `root` so that its Node processes write CPU profiles into
/// `<temp>/node`, and folds them. Throws Error "running {}" over a failed start, "the workload
/// failed ({})", the refusal of a Node that takes no `--cpu-prof` in NODE_OPTIONS, a profile
/// that cannot be read or parsed (naming the file), profiles that hold no time (naming them),
/// and "no CPU profile was written: is the workload a node process?" when there is none. The
/// workload's standard output goes to this program's standard error.
ProfileData profile_node(const std::filesystem::path& root,
                         const std::vector<std::string>& workload,
                         const std::filesystem::path& temp);

}  // namespace zelvane::profile
