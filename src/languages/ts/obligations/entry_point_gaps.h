// The package.json entry points (`bin`, `main`, `module`, `exports`) that no listed source backs:
// what they load is not read, so its families may be missing.
#pragma once

#include <vector>

#include "obligations/obligations_row.h"

namespace zelvane::obligations::ts {

/// `ObligationsRow::entry_point_gaps` of TS/JS.
void package_entry_gaps(const GapInputs& in, std::vector<ScanGap>& gaps);

}  // namespace zelvane::obligations::ts
