// The Python driver: driver.py, the one program that records a Python unit's original and
// replays or times its port, written into a crate's work folder, and the commands that run it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "process/command.h"

namespace zelvane::harness {

/// The text of driver.py, its value codec filled in.
const std::string& python_driver_text();

/// Writes driver.py into `<crate_dir>/.zelvane` (created when missing) through a temporary
/// "driver-<pid>-<n>.py" renamed over it; the temporary is gone afterwards on every path.
/// Returns the path of driver.py. Throws the file-system error of the write or the rename.
std::filesystem::path write_python_driver(const std::filesystem::path& crate_dir);

/// "python3" when `python3 --version` starts and exits with status 0, else "python". Probes
/// on every call.
std::string python_command();

/// Where a record run writes its line coverage.
struct PythonCoverage {
  std::filesystem::path folder;        // ZELVANE_COVERAGE: "<crate>/.zelvane/coverage"
  std::filesystem::path sources_file;  // ZELVANE_COVERAGE_FILES: JSON array of source paths
  std::filesystem::path unreached;     // ZELVANE_UNREACHED of a guided run; empty otherwise
};

/// `<interpreter> <driver> record <inputs> <out>` with ZELVANE_COVERAGE,
/// ZELVANE_COVERAGE_FILES, ZELVANE_UNREACHED (when given), PYTHONHASHSEED=0 and
/// PYTHONDONTWRITEBYTECODE=1 set in that order; the caller adds the clock pin, the unit's switch
/// and the progress file.
process::Command python_record_command(std::string_view interpreter,
                                       const std::filesystem::path& driver,
                                       const std::filesystem::path& inputs,
                                       const std::filesystem::path& out,
                                       const PythonCoverage& coverage);

}  // namespace zelvane::harness
