// The gate's lines in the audit log: each completed gate run, and whether a crate passed before.
#pragma once

#include <filesystem>
#include <string>

#include "gate/report.h"

namespace zelvane::gate {

/// Logs one completed gate run of the crate; never throws (a failed append is a warning).
void audit_gate_entry(const std::filesystem::path& crate_dir, const GateReport& report);

/// Whether the audit log holds a passed gate of the crate named `crate_name`; false when the log
/// cannot be read.
bool passed_gate_before(const std::filesystem::path& crate_dir, const std::string& crate_name);

}  // namespace zelvane::gate
