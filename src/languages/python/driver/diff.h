// Replaying a Python unit's recorded cases against its port: the diff run of driver.py over the
// crate's cases.jsonl.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "harness/common/protocol.h"
#include "harness/pyo3_module.h"
#include "model/manifest.h"
#include "process/command.h"

namespace zelvane::harness {

/// Runs a diff or bench command of driver.py to completion (in a fresh temporary folder when it
/// has none). Throws "running python" over a failed start, or "python failed ({}):\n{}" with the
/// exit status and the last 25 lines of standard error.
void run_python_command(const process::Command& command);

/// Replays `<crate>/cases.jsonl` against the installed extension module through driver.py and
/// returns its summary, checked against the recording. `sort_keys` compares objects regardless
/// of key order. Throws "no cases.jsonl in {} (run `zelvane record` first)", "no built library
/// in {} (run `zelvane build {}` first)", the errors of writing the driver files and of the run,
/// and those of `check_driver_verdict`.
DriverSummary python_driver_diff(const std::filesystem::path& crate_dir,
                                 const model::Manifest& manifest, bool sort_keys);

}  // namespace zelvane::harness
