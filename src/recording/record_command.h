// `zelvane record`: the option checks, the capture of the test suite's calls, the settings saved
// into the unit before it is recorded (and put back when the record fails), and the summary.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "harness/common/result_records.h"

namespace zelvane::recording {

/// Runs `zelvane record`; returns 0 or throws the error to print.
int record_command(const cli::Record& options);

/// "{} of {} recorded cases threw: ..." when at least 5 cases were recorded and more than half of
/// them threw; nothing otherwise.
std::optional<std::string> threw_cases_warning(const harness::RecordOutcome& outcome);

/// When the recording as a whole does not draw that warning: one warning per function with at
/// least 5 cases of which more than half threw, in name order.
std::vector<std::string> threw_function_warnings(const harness::RecordOutcome& outcome);

/// The summary lines `record` prints after a successful recording.
std::string record_summary(const harness::RecordOutcome& outcome);

}  // namespace zelvane::recording
