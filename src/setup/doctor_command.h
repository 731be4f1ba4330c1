// `zelvane doctor`: the language runtimes, the MCP server and the agents' registrations, each
// checked and reported as one row with the command that fixes it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "json/value.h"
#include "setup/doctor_rows.h"

namespace zelvane::setup {

/// The runtime rows, in the runtime table's order, then the MCP self-test; the probes run at
/// once, one thread each, and all have ended when this returns.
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
