// `zelvane doctor`: the language runtimes, the MCP server and the agents' registrations, each
// checked and reported as one row with the command that fixes it.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "json/value.h"
#include "setup/doctor_rows.h"

namespace zelvane::setup {

/// One probe of `doctor`: the check that makes its row, and the internal failure that names the
/// probe when the check throws ("the NDK probe panicked").
struct DoctorProbe {
  std::function<DoctorCheck()> check;
  std::string_view fault;
};

/// The probes' rows in their order; the probes run at once, one thread each, and all have ended
/// when this returns. Throws std::runtime_error with the `fault` of the first probe (in order)
/// whose check threw, or "failed to spawn thread" when a thread cannot be started.
std::vector<DoctorCheck> run_probe_threads(std::span<const DoctorProbe> probes);

/// The runtime rows, in the runtime table's order, then the wasm, NDK, Android targets, adb and
/// build-tools rows, the MCP self-test and the sandbox row (`run_probe_threads`).
std::vector<DoctorCheck> run_doctor_probes(std::string_view program);

/// Every row: the probes', then the agents'. Never fails: every problem is a row.
std::vector<DoctorCheck> doctor();

/// True when no row is required and not ok.
bool no_item_failed(std::span<const DoctorCheck> rows);

/// The table of rows and the closing paragraph.
std::string print_doctor_summary(std::span<const DoctorCheck> rows);

/// The JSON report: `checks`, the rows.
json::Value doctor_report_json(std::span<const DoctorCheck> rows);

/// The `doctor` command's arm: prints the rows and returns 0, or 1 when something required is
/// not ok.
int doctor_command(const cli::Doctor& command);

}  // namespace zelvane::setup
