// The analysis report as a JSON value: keys in declaration order, the four optional keys left
// out when empty or absent, enums by their names.
#pragma once

#include <string>

#include "json/json.h"
#include "model/report.h"

namespace zelvane::analyze {

/// The report as an in-memory JSON value (what the MCP tool returns).
json::Value report_to_json(const model::Report& report);

/// The report as pretty JSON text with a final newline (what `analyze --json` prints).
std::string report_to_pretty_json(const model::Report& report);

}  // namespace zelvane::analyze
