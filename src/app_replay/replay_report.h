// The replay report `replay-report.md`: the build, the pass count, the fallback rate, the
// distinct differences and a diff per problem of every failing case, with this machine's
// temporary paths written as stable text.
#pragma once

#include <string>
#include <string_view>

#include "model/app_outcomes.h"

namespace zelvane::app_record {

/// The report's Markdown text, temporary paths already replaced.
std::string replay_report_text(const model::ReplayOutcome& outcome);

/// Writes the report to `outcome.report`, replacing any earlier file in one step; returns the
/// outcome.
/// Throws "writing {path}" over the cause.
model::ReplayOutcome write_replay_report(model::ReplayOutcome outcome);

/// `text` with the system's temporary folder written as "$TMPDIR" (when its path, without
/// trailing separators, has at least two characters) and the per-run folder names
/// "zelvane-app-{label}-{pid}-{n}" as "zelvane-app-{label}".
std::string normalize_temp_paths(std::string_view text);

}  // namespace zelvane::app_record
