// Choosing the function one `go` run ports: the hottest portable row of the profile, or the
// row the user named, with the one message that says why nothing can be ported otherwise.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "go/outcome.h"
#include "profile/report.h"

namespace zelvane::go {

/// "Porting code will not speed this up: ..." (the advice for time spent in child processes).
extern const std::string_view kChildProcessAdvice;

/// Whether the row can be bridged: an analysed unit exports it, it is portable, stays in no
/// source language, is exported and takes arguments.
bool is_portable_candidate(const profile::Hot& row);

/// Whether the row spends at least half of its time waiting on child processes.
bool waits_on_child_processes(const profile::Hot& row);

/// The error when no row qualifies. `child_summary` is the report's sentence about its
/// child-process share, when it has one.
Error no_hot_function_error(const profile::Report& report,
                            const std::optional<std::string>& child_summary);

/// The `Pick` of the row named `function`, or of the first portable row when none is named.
/// `child_summary` is the report's sentence about its child-process share, when it has one.
/// Throws the refusals (a run that mostly waits on child processes, a named function the
/// profile does not list or that cannot be bridged, no portable row).
Pick pick_from_profile(const profile::Report& report, const std::optional<std::string>& function,
                       const std::optional<std::string>& child_summary);

}  // namespace zelvane::go
