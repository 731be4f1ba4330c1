// The JSON form of the profile report, as a value for tool results and as pretty text for the
// command line.
#pragma once

#include <cstddef>
#include <string>

#include "json/value.h"
#include "profile/report.h"

namespace zelvane::profile {

/// How many hot rows the JSON form carries; the report itself keeps every row.
inline constexpr std::size_t kJsonHotRows = 25;

/// The report as a JSON value: fields in declaration order, the first 25 `hot` rows, absent
/// optional fields and empty `compiled` / `child_processes` (and a `child_pct` of exactly 0)
/// left out, `unit` written as null when absent, non-finite numbers as null.
json::Value report_to_json(const Report& report);

/// `report_to_json` as pretty JSON text with two-space indentation, no final line break.
std::string report_to_json_text(const Report& report);

}  // namespace zelvane::profile
