// Replaying the recorded cases through a diff driver that may loop or crash on a case: the driver
// announces each case, is stopped when one runs past the per-case time-out, and is started again
// after the case that hung or ended it, which is reported as a mismatch.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/common/protocol.h"
#include "model/manifest.h"
#include "process/command.h"

namespace zelvane::harness {

/// Builds one run of a diff driver that writes its summary to `output`.
using BuildDiffCommand = std::function<process::Command(const std::filesystem::path& output)>;

/// Replays `<crate>/cases.jsonl` with the driver that `build` prepares. The driver is told the
/// cases to run as ZELVANE_DIFF_FROM and ZELVANE_DIFF_TO (positions among the non-blank lines,
/// the end excluded; the others are left out of its summary), announces each case it starts,
/// and appends each finished case's share of the summary (with its `position`) as one JSON line
/// to the file ZELVANE_DIFF_RESULTS. It announces a case by one of: a line of its position in the
/// file ZELVANE_PROGRESS; a line "#" and its position among the lines of ZELVANE_DIFF_RESULTS
/// (ZELVANE_PROGRESS_MARKS is "1"), in the one write that also carries the line of the case
/// before it; or, mapping the files ZELVANE_PROGRESS_SLOT and ZELVANE_PROGRESS_BUFFER shared, a
/// store of its position plus one into the slot, its lines kept in the buffer as a record driver
/// keeps its own (`run_cases`), where they count however the driver ends. A case
/// that runs longer than `case_timeout()` is stopped and fails with {"error": "ran past the time
/// limit"}; a case that ends the driver fails with {"error": "stopped (<status>): <last line of
/// standard error>", "error_type": "trap"}; either way the cases before it count as their lines
/// say (they run again only when a line is missing), and the cases after it run in a fresh
/// driver. Throws "{label} failed (...)" when the driver ends before its first case, "{label}
/// timed out before starting case 0", and the errors of `check_driver_verdict`.
/// The cases of the functions named in `stubbed` (whose port is still a placeholder) are not run:
/// each fails with {"error": "not ported yet: `<fn>` in src/port.rs is still a placeholder"}, and
/// only the runs of other cases between them go to drivers.
DriverSummary run_watched_diff(const std::filesystem::path& crate_dir, std::string_view label,
                               const BuildDiffCommand& build,
                               std::span<const std::string> stubbed = {});

/// The unit's functions whose port in `<crate>/src/port.rs` is still a placeholder and whose
/// placeholder's message is in the built `library` (so the library was built from those
/// placeholders, not put in its place); none when either file cannot be read.
std::vector<std::string> built_placeholders(const std::filesystem::path& crate_dir,
                                            const model::Manifest& manifest,
                                            const std::filesystem::path& library);

/// The message a case of a function whose port is still a placeholder fails with.
std::string stubbed_case_error(std::string_view function);

}  // namespace zelvane::harness
